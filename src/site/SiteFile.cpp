#include "SiteFile.h"

#include "SiteError.h"

#include <AreaFile.h>
#include <AreaFileGrammar.h>
#include <AreaFileSections.h>
#include <FormattedExtraction.h>
#include <cellByte.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string_view>

namespace atlasmind::site {

std::string describe(const TextPosition& at)
{
  return "line " + std::to_string(at.line) + ":" + std::to_string(at.column);
}

namespace {

bool looksNumeric(std::string_view t)
{
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && t[i] == '.') ++i;
  return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

std::string shown(std::string_view t)
{
  if (t.size() <= 24) return std::string(t);
  return std::string(t.substr(0, 21)) + "...";
}

std::string nOf(std::size_t i, std::size_t n)
{
  return std::to_string(i + 1) + " of " + std::to_string(n);
}

// Line and column of a byte offset.
class Lines
{
public:
  explicit Lines(std::string_view text) : text_(text)
  {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') starts_.push_back(i + 1);
  }

  TextPosition at(std::size_t offset) const
  {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - starts_.begin());
    return {static_cast<int>(line), static_cast<int>(offset - *(next - 1) + 1)};
  }

  // The line on which the text ends (for "file ends at line N").
  int last() const
  {
    const bool endsWithLineEnd = !text_.empty() && text_.back() == '\n';
    return static_cast<int>(starts_.size()) - (endsWithLineEnd ? 1 : 0);
  }

private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// What check calls the value at a place of the file.
std::string what(const AreaFilePlace& at)
{
  using F = AreaFileField;
  const std::string area =
    "area " + nOf(at.area, at.areas) + (at.field != F::areaId ? " (id " + std::to_string(at.areaId) + ")" : "");
  auto vertex = [&](const char* coord) {
    return std::string(coord) + " of vertex " + nOf(at.index, at.count) + " of " + area;
  };
  auto link = [&](const char* part) {
    return std::string(part) + " of link " + nOf(at.index, at.count) + " of " + area;
  };
  switch (at.field) {
  case F::mapWidth: return "the map width";
  case F::mapHeight: return "the map height";
  case F::xScale: return "the cell size along x, xScale";
  case F::yScale: return "the cell size along y, yScale";
  case F::originX: return "the origin's x";
  case F::originY: return "the origin's y";
  case F::cellCount: return "the cell count N";
  case F::cell: return "cell value " + nOf(at.index, at.count);
  case F::areaCount: return "the area count";
  case F::areaId: return "the identifier of " + area;
  case F::population: return "the population of " + area;
  case F::vertexCount: return "the vertex count of " + area;
  case F::vertexX: return vertex("x");
  case F::vertexY: return vertex("y");
  case F::linkCount: return "the link count of " + area;
  case F::linkId: return link("the neighbour id");
  case F::linkP1x: return link("border point 1 x");
  case F::linkP1y: return link("border point 1 y");
  case F::linkP2x: return link("border point 2 x");
  case F::linkP2y: return link("border point 2 y");
  }
  return std::string();
}

// Check's Reader of the area-info grammar: the component's own extraction
// of each value, and besides a value the component would refuse, one it
// would take only in part (a word it reads as two values, or only the start
// of) and a negative width or height (which it wraps). Every problem gets
// the line and column of its word; the checks that need not stop reading
// (cell sizes, the cell count against width x height) are made on the way.
class CheckReader : public AreaFileHooks
{
public:
  // file, when given, holds the text: its cells are then read in parallel.
  CheckReader(std::string_view text, const AreaFile* file, SiteReadReport& report)
    : text_(text), file_(file), in_(text.data(), text.data() + text.size()), lines_(text), report_(report)
  {
  }

  bool value(CORBA::ULong& into, const AreaFilePlace& at)
  {
    // The component reads a sign and wraps a negative value around; say so here.
    std::int64_t v = 0;
    const auto lowest = std::numeric_limits<std::int64_t>::min() / 2;
    const std::int64_t magnitude = std::numeric_limits<std::uint32_t>::max();
    if (!integer(v, {lowest, magnitude}, {-magnitude, magnitude}, at, "an unsigned integer")) return false;
    if (v < 0) {
      problem(here(), what(at) + " is " + std::to_string(v) + ", which is negative");
      stopped(at, true);
      return false;
    }
    into = static_cast<CORBA::ULong>(v);
    return true;
  }

  bool value(CORBA::Long& into, const AreaFilePlace& at)
  {
    std::int64_t v = 0;
    const Range range{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    if (!integer(v, range, range, at, "an integer")) return false;
    if (at.field == AreaFileField::areaId) report_.areaStarts.push_back(here());
    into = static_cast<CORBA::Long>(v);
    return true;
  }

  bool value(double& into, const AreaFilePlace& at) { return real(into, at, "double"); }
  bool value(float& into, const AreaFilePlace& at) { return real(into, at, "float"); }

  bool count(CORBA::ULong& into, const AreaFilePlace& at)
  {
    CORBA::Long v = 0;
    if (!value(v, at)) return false;
    if (at.field == AreaFileField::cellCount) countAt_ = here();
    if (at.field == AreaFileField::areaCount) areaCountAt_ = here();
    if (v < 0) {
      problem(here(), what(at) + " is " + std::to_string(v) + ", a negative count; reading stops here");
      stopped(at, false);
      return false;
    }
    into = static_cast<CORBA::ULong>(v);
    return true;
  }

  // The block reader stops at the first word the component's extraction does
  // not take whole as a float, which is where check must look for itself.
  CORBA::ULong cells(RTC::OGMapCells& cells, CORBA::ULong count, const AreaFilePlace& at)
  {
    CORBA::ULong used = 0;
    cells.length(0);
    if (file_ && file_->size() == text_.size()) {
      std::uint64_t resume = 0;
      used = readCellsInBlocks(*file_, offset(), count, cells, resume);
      in_ = MemoryText(text_.data() + resume, text_.data() + text_.size());
    }
    const CORBA::ULong got = readCellValues(*this, cells, used, count, at);
    for (CORBA::ULong i = 0; i < got; ++i)
      if (cells[i] == 255) ++report_.unknownCells;
    return got;
  }

  void gridHeaderRead(const RTC::OGMapConfig& config)
  {
    widthAt_ = lines_.at(widthWord_);
    if (!(config.xScale > 0.0))
      problem(widthAt_, "xScale is " + formatReal(config.xScale) + ": a cell size must be positive");
    if (!(config.yScale > 0.0))
      problem(widthAt_, "yScale is " + formatReal(config.yScale) + ": a cell size must be positive");
  }

  void cellCountRead(const RTC::OGMapConfig& config, CORBA::ULong count)
  {
    const std::uint64_t expected = std::uint64_t{config.width} * config.height;
    if (count != expected) {
      problem(countAt_, "the cell count N = " + std::to_string(count) +
                          " does not match width x height = " + std::to_string(config.width) + " x " +
                          std::to_string(config.height) + " = " + std::to_string(expected));
    }
  }

  // After the last area: anything there is never read by the component.
  void textAfterLastArea(CORBA::ULong areas)
  {
    if (!startWord()) return;
    problem(here(), "text after the last area ('" + shown(word()) +
                      "'); the component never reads it. Is the area "
                      "count " +
                      std::to_string(areas) + " at " + describe(areaCountAt_) + " too small?");
  }

private:
  void problem(const TextPosition& at, std::string text) { report_.problems.push_back({at, std::move(text)}); }

  std::size_t offset() const { return static_cast<std::size_t>(in_.position() - text_.data()); }
  TextPosition here() const { return lines_.at(word_); }
  std::string_view word() const
  {
    std::size_t end = word_;
    while (end < text_.size() && !isBlank(static_cast<unsigned char>(text_[end]))) ++end;
    return text_.substr(word_, end - word_);
  }
  bool atWordEnd() const { return in_.peek() < 0 || isBlank(in_.peek()); }

  // Moves to the next word; false at the end of the text.
  bool startWord()
  {
    while (in_.peek() >= 0 && isBlank(in_.peek())) in_.advance();
    word_ = offset();
    return in_.peek() >= 0;
  }

  bool startValue(const AreaFilePlace& at)
  {
    if (startWord()) {
      if (at.field == AreaFileField::mapWidth) widthWord_ = word_;
      return true;
    }
    if (at.field == AreaFileField::cell) {
      problem({}, "the grid section is short: " + std::to_string(at.index) + " of " + std::to_string(at.count) +
                    " cell values read when the file ends at line " + std::to_string(lines_.last()));
    } else {
      problem({}, std::string("the ") + (at.inGridSection() ? "grid" : "area") +
                    " section is short: the file ends at line " + std::to_string(lines_.last()) + " where " + what(at) +
                    " was expected");
    }
    stopped(at, false);
    return false;
  }

  // A word the component's extraction does not take whole, or not at all.
  void wrongWord(const AreaFilePlace& at, const char* kind, bool taken)
  {
    problem(here(), std::string(looksNumeric(word()) ? "found '" : "stray text '") + shown(word()) + "' where " +
                      what(at) + ", " + kind + ", was expected; reading stops here");
    stopped(at, taken);
  }

  struct Range
  {
    std::int64_t lowest, highest;
    bool holds(std::int64_t v) const { return v >= lowest && v <= highest; }
  };

  // An integer in `allowed`; `componentTakes` is what the component's
  // extraction of the field's type takes.
  bool integer(std::int64_t& v, Range allowed, Range componentTakes, const AreaFilePlace& at, const char* kind)
  {
    if (!startValue(at)) return false;
    const Extraction e = extractValue(in_, v);
    if (!atWordEnd() || (e.failed && v == 0)) {
      wrongWord(at, kind, !e.failed && componentTakes.holds(v));
      return false;
    }
    if (e.failed || !allowed.holds(v)) {
      problem(here(), "'" + shown(word()) + "' is out of range for " + what(at) + " (" +
                        std::to_string(allowed.lowest) + " to " + std::to_string(allowed.highest) + ")");
      stopped(at, false);
      return false;
    }
    return true;
  }

  template <class Real>
  bool real(Real& into, const AreaFilePlace& at, const char* type)
  {
    if (!startValue(at)) return false;
    Real v = 0;
    const Extraction e = extractValue(in_, v);
    if (!atWordEnd() || (e.failed && v == 0)) {
      wrongWord(at, "a real number", !e.failed);
      return false;
    }
    if (e.failed) {
      problem(here(), "'" + shown(word()) + "' is out of the range of a " + type + ", for " + what(at));
      stopped(at, false);
      return false;
    }
    into = v;
    return true;
  }

  void stopped(const AreaFilePlace& at, bool componentReadsOn)
  {
    report_.stop.stopped = true;
    report_.stop.place = at;
    report_.stop.offset = word_;
    report_.stop.componentReadsOn = componentReadsOn;
  }

  std::string_view text_;
  const AreaFile* file_;
  MemoryText in_;
  Lines lines_;
  SiteReadReport& report_;
  std::size_t word_ = 0; // where the word of the current value begins
  std::size_t widthWord_ = 0;
  TextPosition widthAt_, countAt_, areaCountAt_;
};

Site readSite(const std::string& text, const AreaFile* file, SiteReadReport& report)
{
  Site site;
  CheckReader reader(text, file, report);
  if (readGridValues(reader, site.map) && readAreaValues(reader, site.areas)) {
    report.complete = true;
    reader.textAfterLastArea(site.areas.data.length());
  }
  return site;
}

} // namespace

Site readSiteText(const std::string& text, SiteReadReport& report)
{
  return readSite(text, nullptr, report);
}

Site readSiteFile(const std::string& path, SiteReadReport& report)
{
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw Error(path + " is a directory, not an area-info file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open the area-info file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Error("cannot read the area-info file " + path);
  AreaFile file; // for reading the cells in parallel; a FIFO or device is read as text only
  return readSite(text.str(), file.open(path) ? &file : nullptr, report);
}

std::string formatReal(double value)
{
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

std::string cellText(std::uint8_t stored)
{
  if (stored > 100) return "-1";
  if (stored == 0) return "0";
  if (stored == 100) return "1";
  // A plain two-digit fraction reads back to a float just below it for some
  // values (0.7 gives 69 after truncation); then add half a unit.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", stored / 100.0);
  if (cellByte(std::strtof(buffer, nullptr)) == stored) return buffer;
  std::snprintf(buffer, sizeof buffer, "%.3f", (stored + 0.5) / 100.0);
  return buffer;
}

void writeSite(std::ostream& out, const Site& site)
{
  const auto& config = site.map.mapconfig;
  out << config.width << ' ' << config.height << ' ' << formatReal(config.xScale) << ' ' << formatReal(config.yScale)
      << ' ' << formatReal(config.origin.position.x) << ' ' << formatReal(config.origin.position.y) << '\n';
  const CORBA::ULong n = site.map.cells.length();
  out << n << '\n';
  const CORBA::ULong perLine = config.width > 0 ? config.width : 16;
  for (CORBA::ULong i = 0; i < n; ++i) {
    out << cellText(site.map.cells[i]) << ((i + 1) % perLine == 0 || i + 1 == n ? '\n' : ' ');
  }
  const auto& data = site.areas.data;
  out << data.length() << '\n';
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    const auto& area = data[i];
    out << area.id << ' ' << area.population << ' ' << area.vertexes.length();
    for (CORBA::ULong j = 0; j < area.vertexes.length(); ++j)
      out << "   " << formatReal(area.vertexes[j].x) << ' ' << formatReal(area.vertexes[j].y);
    out << '\n' << area.links.length();
    for (CORBA::ULong k = 0; k < area.links.length(); ++k) {
      const auto& b = area.links[k].boder;
      out << "   " << area.links[k].id << ' ' << formatReal(b.p1.x) << ' ' << formatReal(b.p1.y) << ' '
          << formatReal(b.p2.x) << ' ' << formatReal(b.p2.y);
    }
    out << '\n';
  }
}

} // namespace atlasmind::site
