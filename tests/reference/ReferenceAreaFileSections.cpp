// The plain reader of area-info files, kept as the reference the fast
// loader is checked against. It reads the file the simplest way there is:
// `in >> value`, one value at a time, in the order the format lists them,
// into vectors that grow as values arrive. It shares nothing with the fast
// loader but the cell conversion and the wording of the messages.
#include "ReferenceAreaMapLoader.h"

#include <cellByte.h>

#include <iomanip>
#include <string>
#include <vector>

namespace reference {
namespace {

const char* const kUnsigned = "an unsigned 32-bit integer";
const char* const kSigned = "a signed 32-bit integer";
const char* const kFloat = "a float";
const char* const kDouble = "a double";

// One `in >> value` at a time; after a failure, `ranOut` or `why` says what
// went wrong.
struct Values
{
  explicit Values(std::istream& stream) : in(stream) {}

  std::istream& in;
  bool ranOut = false;
  std::string why;

  template <class T>
  bool get(T& into, const char* type)
  {
    T value{};
    if (in >> value) {
      into = value;
      return true;
    }
    ranOut = false;
    if (value != T{}) {
      // Extraction stores the type's limit when the number is too large.
      why = std::string(" is out of range for ") + type;
    } else if (in.eof()) {
      ranOut = true;
    } else {
      in.clear();
      std::string word;
      in >> std::setw(32) >> word;
      why = " is not a number: \"" + word + "\"";
    }
    return false;
  }
};

std::string str(long long n)
{
  return std::to_string(n);
}

// The problem when a single value of `place` could not be read.
std::string missing(const Values& v, const std::string& place, const std::string& field)
{
  if (v.ranOut) return place + " ends before the " + field;
  return place + ": " + field + v.why;
}

// The problem when element `got` of `count` could not be read; `field`
// names the value in it that failed.
std::string missingElement(const Values& v, const std::string& place, const std::string& field,
                           const std::string& element, const std::string& plural, long long got, long long count)
{
  if (v.ranOut) return place + " ends after " + str(got) + " of " + str(count) + " " + plural;
  return place + ": " + field + element + " " + str(got + 1) + " of " + str(count) + v.why;
}

// A count: a signed integer that must not be negative.
bool getCount(Values& v, const std::string& place, const std::string& field, CORBA::Long& count, std::string& problem)
{
  if (!v.get(count, kSigned)) {
    problem = missing(v, place, field);
    return false;
  }
  if (count < 0) {
    problem = place + ": " + field + " " + str(count) + " is negative";
    return false;
  }
  return true;
}

template <class Seq, class T>
void store(Seq& seq, const std::vector<T>& items)
{
  seq.length(static_cast<CORBA::ULong>(items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) seq[static_cast<CORBA::ULong>(i)] = items[i];
}

// Everything of an area record after its id. Returns the problem, if any;
// what was read before it stays in the area.
std::string readRestOfArea(Values& v, VORN::AreaInfo& area, long long index)
{
  const std::string place = "area at index " + str(index) + " (id " + str(area.id) + ")";
  std::string problem;
  if (!v.get(area.population, kSigned)) return missing(v, place, "population");

  CORBA::Long vertexCount = 0;
  if (!getCount(v, place, "vertex count", vertexCount, problem)) return problem;
  std::vector<RTC::Point2D> vertices;
  for (CORBA::Long j = 0; j < vertexCount && problem.empty(); ++j) {
    RTC::Point2D p{};
    if (!v.get(p.x, kDouble))
      problem = missingElement(v, place, "x of ", "vertex", "vertices", j, vertexCount);
    else if (!v.get(p.y, kDouble))
      problem = missingElement(v, place, "y of ", "vertex", "vertices", j, vertexCount);
    else
      vertices.push_back(p);
  }
  store(area.vertexes, vertices);
  if (!problem.empty()) return problem;

  CORBA::Long linkCount = 0;
  if (!getCount(v, place, "link count", linkCount, problem)) return problem;
  std::vector<VORN::AreaLink> links;
  for (CORBA::Long k = 0; k < linkCount && problem.empty(); ++k) {
    VORN::AreaLink l{};
    const char* failed = nullptr;
    if (!v.get(l.id, kSigned))
      failed = "neighbour id of ";
    else if (!v.get(l.boder.p1.x, kDouble))
      failed = "p1.x of ";
    else if (!v.get(l.boder.p1.y, kDouble))
      failed = "p1.y of ";
    else if (!v.get(l.boder.p2.x, kDouble))
      failed = "p2.x of ";
    else if (!v.get(l.boder.p2.y, kDouble))
      failed = "p2.y of ";
    if (failed)
      problem = missingElement(v, place, failed, "link", "links", k, linkCount);
    else
      links.push_back(l);
  }
  store(area.links, links);
  return problem;
}

} // namespace

std::string readGridSection(std::istream& in, ZADU::TimedAbsoluteOGMapData& grid)
{
  grid = ZADU::TimedAbsoluteOGMapData();
  Values v(in);
  const std::string place = "grid section";
  RTC::OGMapConfig& c = grid.mapconfig;
  if (!v.get(c.width, kUnsigned)) return missing(v, place, "map width");
  if (!v.get(c.height, kUnsigned)) return missing(v, place, "map height");
  if (!v.get(c.xScale, kDouble)) return missing(v, place, "x cell size");
  if (!v.get(c.yScale, kDouble)) return missing(v, place, "y cell size");
  if (!v.get(c.origin.position.x, kDouble)) return missing(v, place, "origin x");
  if (!v.get(c.origin.position.y, kDouble)) return missing(v, place, "origin y");

  CORBA::Long count = 0;
  std::string problem;
  if (!getCount(v, place, "cell count", count, problem)) return problem;
  std::vector<CORBA::Octet> cells;
  for (CORBA::Long i = 0; i < count && problem.empty(); ++i) {
    float value = 0.0f;
    if (v.get(value, kFloat))
      cells.push_back(atlasmind::cellByte(value));
    else
      problem = missingElement(v, place, "", "cell value", "cell values", i, count);
  }
  store(grid.cells, cells);
  return problem;
}

std::string readAreaSection(std::istream& in, VORN::TimedAreaInfo& info)
{
  info = VORN::TimedAreaInfo();
  Values v(in);
  CORBA::Long count = 0;
  std::string problem;
  if (!getCount(v, "area section", "area count", count, problem)) return problem;
  std::vector<VORN::AreaInfo> areas;
  for (CORBA::Long i = 0; i < count && problem.empty(); ++i) {
    VORN::AreaInfo area = VORN::AreaInfo();
    if (!v.get(area.id, kSigned)) {
      problem = missingElement(v, "area section", "id of ", "area", "areas", i, count);
      break;
    }
    problem = readRestOfArea(v, area, i);
    areas.push_back(area);
  }
  store(info.data, areas);
  return problem;
}

} // namespace reference
