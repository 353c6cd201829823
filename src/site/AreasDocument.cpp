/*
 * Turns area records into a JSON document and reads them back from JSON or YAML text.
 * readAreasDocument loads a file and passes its text to parseAreasDocument, which picks the parser
 * by the first character that is not white space. Both routes end in AreaReader, which checks
 * keys, types and sizes while it fills the CORBA sequences. JSON areas become YAML nodes one at a
 * time, so a single set of per-area checks serves both formats.
 */
#include "AreasDocument.h"

#include "SiteError.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace atlasmind::site {

nlohmann::json areasToJson(const VORN::TimedAreaInfo& info)
{
  nlohmann::json areas = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const auto& a = info.data[i];
    nlohmann::json vertices = nlohmann::json::array();
    // The braces hold two numbers, so each corner becomes a JSON array [x, y] and not an object.
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) vertices.push_back({a.vertexes[j].x, a.vertexes[j].y});
    nlohmann::json links = nlohmann::json::array();
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      const auto& b = a.links[k].boder;
      // A brace list becomes an object only when each element is a pair led by a string. That
      // makes the link an object with id and border, while the border, whose pairs start with
      // numbers, becomes an array of two points.
      links.push_back({{"id", a.links[k].id}, {"border", {{b.p1.x, b.p1.y}, {b.p2.x, b.p2.y}}}});
    }
    areas.push_back({{"id", a.id}, {"population", a.population}, {"vertices", vertices}, {"links", links}});
  }
  return {{"tm", {{"sec", info.tm.sec}, {"nsec", info.tm.nsec}}}, {"areas", areas}};
}

namespace {

// JSON is read with a JSON parser (exact numbers, clear messages) and then
// walked like YAML, so both forms share one reader.
YAML::Node toYaml(const nlohmann::json& j)
{
  if (j.is_object()) {
    YAML::Node n(YAML::NodeType::Map);
    for (auto it = j.begin(); it != j.end(); ++it) n[it.key()] = toYaml(it.value());
    return n;
  }
  if (j.is_array()) {
    YAML::Node n(YAML::NodeType::Sequence);
    for (const auto& e : j) n.push_back(toYaml(e));
    return n;
  }
  if (j.is_null()) return YAML::Node(YAML::NodeType::Null);
  // A string turns into a plain scalar, so a quoted "10" later reads as the number 10, just like
  // an unquoted one.
  if (j.is_string()) return YAML::Node(j.get<std::string>());
  if (j.is_boolean()) return YAML::Node(j.get<bool>() ? "true" : "false");
  // The integer goes over as its digits, and the range check is left to integer(), which knows the
  // target type.
  if (j.is_number_integer()) return YAML::Node(j.dump());
  // Floating values keep every digit: the dump is the shortest exact form.
  return YAML::Node(j.dump());
}

class AreaReader
{
public:
  explicit AreaReader(std::string source) : source_(std::move(source)) {}

  VORN::TimedAreaInfo read(const YAML::Node& root)
  {
    YAML::Node list = root;
    if (root.IsMap()) {
      for (auto it = root.begin(); it != root.end(); ++it) {
        const auto key = it->first.as<std::string>();
        if (key != "areas" && key != "tm") fail(it->first, "unknown top-level key '" + key + "' (expected areas)");
      }
      list = root["areas"];
      if (!list) fail(root, "no 'areas' list");
    }
    // An empty document or an empty 'areas:' entry loads as null and is read as a list of no
    // areas.
    if (list.IsNull()) list = YAML::Node(YAML::NodeType::Sequence);
    if (!list.IsSequence()) fail(list, "'areas' must be a list of areas");
    VORN::TimedAreaInfo info{};
    info.data.length(static_cast<CORBA::ULong>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Set anew for each area, which also drops the id that area() appended for the one before.
      // Messages then read like "area 2 of 5 (id 10): ...".
      where_ = "area " + std::to_string(i + 1) + " of " + std::to_string(list.size());
      info.data[static_cast<CORBA::ULong>(i)] = area(list[i]);
    }
    return info;
  }

  // The same document parsed as JSON, each area turned into YAML only while
  // it is read: a tree of the whole list was most of an edit's memory.
  VORN::TimedAreaInfo read(const nlohmann::json& root)
  {
    const nlohmann::json* list = &root;
    if (root.is_object()) {
      for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "areas" && it.key() != "tm")
          throw Error(source_ + ": unknown top-level key '" + it.key() + "' (expected areas)");
      // The key has to be known to exist before the lookup below: root is const, and operator[] on
      // a const JSON object must not be given a missing key.
      if (!root.contains("areas")) throw Error(source_ + ": no 'areas' list");
      list = &root["areas"];
    }
    VORN::TimedAreaInfo info{};
    if (list->is_null()) return info;
    if (!list->is_array()) throw Error(source_ + ": 'areas' must be a list of areas");
    info.data.length(static_cast<CORBA::ULong>(list->size()));
    for (std::size_t i = 0; i < list->size(); ++i) {
      where_ = "area " + std::to_string(i + 1) + " of " + std::to_string(list->size());
      // The YAML tree of one area is a temporary that is gone before the next area is converted.
      info.data[static_cast<CORBA::ULong>(i)] = area(toYaml((*list)[i]));
    }
    return info;
  }

private:
  [[noreturn]] void fail(const YAML::Node& at, const std::string& what) const
  {
    std::string text = source_;
    // Marks count lines from 0, hence the + 1. Nodes built by toYaml were never parsed from text
    // and carry line -1, so messages about JSON areas name the area but no line.
    if (at.Mark().line >= 0) text += ":" + std::to_string(at.Mark().line + 1);
    text += ": ";
    if (!where_.empty()) text += where_ + ": ";
    throw Error(text + what);
  }

  double number(const YAML::Node& n, const std::string& what) const
  {
    if (!n || !n.IsScalar()) fail(n, what + " must be a number");
    try {
      return n.as<double>();
    } catch (const YAML::Exception&) {
      fail(n, what + " must be a number, not '" + n.Scalar() + "'");
    }
  }

  CORBA::Long integer(const YAML::Node& n, const std::string& what) const
  {
    if (!n || !n.IsScalar()) fail(n, what + " must be an integer");
    try {
      // The conversion has to use up the whole scalar and fit the type, so 2.5 or a value beyond
      // 32 bits ends in the message below.
      return n.as<CORBA::Long>();
    } catch (const YAML::Exception&) {
      fail(n, what + " must be an integer, not '" + n.Scalar() + "'");
    }
  }

  RTC::Point2D point(const YAML::Node& n, const std::string& what) const
  {
    RTC::Point2D p{};
    if (n.IsSequence() && n.size() == 2) {
      p.x = number(n[0], what + " x");
      p.y = number(n[1], what + " y");
    } else if (n.IsMap() && n["x"] && n["y"] && n.size() == 2) {
      p.x = number(n["x"], what + " x");
      p.y = number(n["y"], what + " y");
    } else {
      fail(n, what + " must be [x, y] or {x: .., y: ..}");
    }
    return p;
  }

  VORN::AreaInfo area(const YAML::Node& n)
  {
    if (!n.IsMap()) fail(n, "an area must be a map with id, population, vertices and links");
    // Keys are checked before any value is read, so that a misspelt optional key such as
    // 'populaton' is reported and does not quietly leave the population at 0.
    for (auto it = n.begin(); it != n.end(); ++it) {
      const auto key = it->first.as<std::string>();
      if (key != "id" && key != "population" && key != "vertices" && key != "vertexes" && key != "links")
        fail(it->first, "unknown key '" + key + "' (expected id, population, vertices, links)");
    }
    VORN::AreaInfo a{};
    if (!n["id"]) fail(n, "the area has no id");
    a.id = integer(n["id"], "id");
    // From here on, messages about this area also carry its id; the ones above could only give its
    // position in the list.
    where_ += " (id " + std::to_string(a.id) + ")";
    a.population = n["population"] ? integer(n["population"], "population") : 0;
    // 'vertexes' is a second spelling that is looked up only when 'vertices' is absent; with both
    // present, 'vertices' wins.
    YAML::Node vertices = n["vertices"] ? n["vertices"] : n["vertexes"];
    if (!vertices) fail(n, "the area has no vertices");
    if (!vertices.IsSequence()) fail(vertices, "vertices must be a list of [x, y] points");
    a.vertexes.length(static_cast<CORBA::ULong>(vertices.size()));
    for (std::size_t j = 0; j < vertices.size(); ++j)
      a.vertexes[static_cast<CORBA::ULong>(j)] = point(vertices[j], "vertex " + std::to_string(j + 1));
    const YAML::Node links = n["links"];
    // Links are optional: an absent or null entry leaves the sequence empty. Presence is tested
    // first because asking an absent node for its type throws.
    if (links && !links.IsNull()) {
      if (!links.IsSequence()) fail(links, "links must be a list");
      a.links.length(static_cast<CORBA::ULong>(links.size()));
      for (std::size_t k = 0; k < links.size(); ++k)
        a.links[static_cast<CORBA::ULong>(k)] = link(links[k], "link " + std::to_string(k + 1));
    }
    return a;
  }

  VORN::AreaLink link(const YAML::Node& n, const std::string& what) const
  {
    if (!n.IsMap()) fail(n, what + " must be a map with id and border");
    VORN::AreaLink l{};
    YAML::Node id;
    for (auto it = n.begin(); it != n.end(); ++it) {
      const auto key = it->first.as<std::string>();
      if (key == "id" || key == "to" || key == "neighbour" || key == "neighbor") {
        id = it->second;
      } else if (key != "border" && key != "p1" && key != "p2") {
        fail(it->first, what + ": unknown key '" + key + "' (expected id, border)");
      }
    }
    if (!id) fail(n, what + " names no neighbour (id)");
    l.id = integer(id, what + " id");
    // 'border' takes precedence: when it is present, p1 and p2 are accepted as keys but not read.
    if (n["border"]) {
      const YAML::Node b = n["border"];
      if (!b.IsSequence() || b.size() != 2) fail(b, what + " border must be a list of two points");
      l.boder.p1 = point(b[0], what + " border point 1");
      l.boder.p2 = point(b[1], what + " border point 2");
    } else if (n["p1"] && n["p2"]) {
      l.boder.p1 = point(n["p1"], what + " p1");
      l.boder.p2 = point(n["p2"], what + " p2");
    } else {
      fail(n, what + " has no border");
    }
    return l;
  }

  std::string source_;
  std::string where_;
};

// Judges by the first character that is not a space, tab or line break. YAML in flow style that
// starts with [ or { therefore counts as JSON and must be valid JSON, while a text that starts
// with a # comment goes to the YAML parser. An empty text counts as YAML.
bool looksLikeJson(const std::string& text)
{
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{' || c == '[';
  }
  return false;
}

} // namespace

VORN::TimedAreaInfo parseAreasDocument(const std::string& text, const std::string& sourceName)
{
  if (looksLikeJson(text)) {
    // Refused past a depth before anything deeper is built: reading the
    // areas recurses.
    constexpr int maxDepth = 64;
    const auto within = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
      const bool opens =
        event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
      // The parser reports the outermost opening at depth 0, so 64 nested levels pass and the
      // 65th, reported at depth 64, is refused. The throw stops the parse at once.
      if (opens && depth >= maxDepth)
        throw Error(sourceName + ": nests arrays and objects deeper than " + std::to_string(maxDepth) + " levels");
      return true;
    };
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(text, within);
    } catch (const nlohmann::json::parse_error& e) {
      throw Error(sourceName + ": not valid JSON: " + e.what());
    }
    return areasFromJson(document, sourceName);
  }
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::DeepRecursion& e) {
    // DeepRecursion derives from YAML::Exception, so this handler must stay ahead of the general
    // one or its message would never be used.
    throw Error(sourceName + ":" + std::to_string(e.mark.line + 1) + ": nests deeper than the " +
                std::to_string(e.depth()) + " levels YAML reading takes");
  } catch (const YAML::Exception& e) {
    throw Error(sourceName + ":" + std::to_string(e.mark.line + 1) + ": not valid YAML: " + e.msg);
  }
  return AreaReader(sourceName).read(root);
}

VORN::TimedAreaInfo areasFromJson(const nlohmann::json& document, const std::string& sourceName)
{
  return AreaReader(sourceName).read(document);
}

VORN::TimedAreaInfo readAreasDocument(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open the areas file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file leaves the text empty, which then parses as a document without areas.
  text << in.rdbuf();
  return parseAreasDocument(text.str(), path);
}

} // namespace atlasmind::site
