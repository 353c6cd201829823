/*
 * Converts area-info text to a Site and back. readSiteFile loads the whole file into memory and
 * hands it to readSiteText, where a SiteParser reads the grid and then the areas in one forward
 * pass, writing straight into the Site and the report. Faults in the text become entries in the
 * report, while a file that cannot be opened or read throws ToolError. writeSite emits the same
 * fields in the same order, with formatReal and cellText choosing digits that suit the reader.
 */
#include "SiteFile.h"

#include "ToolError.h"

#include <cellByte.h>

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

namespace atlasmind::tools {

std::string describe(const TextPosition& at)
{
  return "line " + std::to_string(at.line) + ":" + std::to_string(at.column);
}

namespace {

// The text is a view into the buffer given to Tokens, so a token must not outlive that buffer.
struct Token
{
  std::string_view text;
  TextPosition at;
};

// A fixed set, independent of the locale; '\r' is in it, so files with CRLF line ends split the
// same way.
bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whitespace-separated tokens with their line and column.
class Tokens
{
public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // Returns false at the end of the text and then leaves the token untouched.
  bool next(Token& token)
  {
    skipBlanks();
    if (pos_ >= text_.size()) return false;
    // Taken after the blanks are skipped, so messages point at the token's first character.
    token.at = {line_, column_};
    const std::size_t begin = pos_;
    while (pos_ < text_.size() && !isBlank(text_[pos_])) advance();
    token.text = text_.substr(begin, pos_ - begin);
    return true;
  }

  // The line on which the text ends (for "file ends at line N").
  int lastLine()
  {
    // This consumes blanks, which is harmless because the next call to next() would skip them
    // anyway.
    skipBlanks();
    // A final newline has already moved the position to column 1 of the following line, which
    // holds nothing. For "7\n" line_ is 2 and the result is 1.
    return line_ - (column_ == 1 && line_ > 1 ? 1 : 0);
  }

private:
  void skipBlanks()
  {
    while (pos_ < text_.size() && isBlank(text_[pos_])) advance();
  }
  // Needs pos_ inside the text. Columns count bytes, so a tab or each byte of a multibyte
  // character adds one.
  void advance()
  {
    if (text_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// Looks only at how the token starts: "-.5" and "1.5x" pass, "abc" does not. It only picks the
// wording in wrongToken and does not validate.
bool looksNumeric(std::string_view t)
{
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i < t.size() && t[i] == '.') ++i;
  return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

// Checks the form only; a lone sign fails, and the size of the number is left to readInteger.
bool isInteger(std::string_view t)
{
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;
  for (; i < t.size(); ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

// Decimal notation as formatted extraction accepts it: optional sign, digits
// with an optional point (at least one digit), optional exponent.
bool isReal(std::string_view t)
{
  // This grammar is stricter than strtod's, which would also take "inf", "nan" and hexadecimal.
  // "1." and ".5" pass, "." and "1e" do not.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

// Keeps messages short: a token of 30 bytes becomes its first 21 plus three dots, 24 in all.
std::string shown(std::string_view t)
{
  if (t.size() <= 24) return std::string(t);
  return std::string(t.substr(0, 21)) + "...";
}

// Turns a zero-based index into a position for people: i = 0, n = 4 gives "1 of 4".
std::string nOf(std::size_t i, std::size_t n)
{
  return std::to_string(i + 1) + " of " + std::to_string(n);
}

// Holds references to the Site and the report and a view of the text, so all three must outlive
// the parser. It is meant for a single run, since the token position never goes back.
class SiteParser
{
public:
  SiteParser(std::string_view text, Site& site, SiteReadReport& report)
    : tokens_(text), site_(site), report_(report)
  {
  }

  void run()
  {
    if (!readGrid()) return;
    if (!readAreas()) return;
    // Set before the check for trailing text, so leftover tokens add a problem but the record
    // still counts as complete.
    report_.complete = true;
    Token extra;
    if (tokens_.next(extra)) {
      problem(extra.at, "text after the last area ('" + shown(extra.text) +
                            "'); the component never reads it. Is the area count " +
                            std::to_string(site_.areas.data.length()) + " at " + describe(areaCountAt_) +
                            " too small?");
    }
  }

private:
  void problem(const TextPosition& at, std::string text) { report_.problems.push_back({at, std::move(text)}); }

  // Reads the next token; on failure records why and returns false.
  template <class What>
  bool nextToken(Token& token, const What& what)
  {
    if (tokens_.next(token)) return true;
    // There is no token to point at, so the position stays at its default and the message itself
    // names the line.
    problem({}, std::string("the ") + section_ + " section is short: the file ends at line " +
                    std::to_string(tokens_.lastLine()) + " where " + what() + " was expected");
    return false;
  }

  // The label comes as a callable, here and in the readers below, so its string is built only when
  // a message needs it.
  template <class What>
  void wrongToken(const Token& token, const char* kind, const What& what)
  {
    problem(token.at, std::string(looksNumeric(token.text) ? "found '" : "stray text '") + shown(token.text) +
                          "' where " + what() + ", " + kind + ", was expected; reading stops here");
  }

  // Sets at as soon as a token is found, even if the token is then rejected. After a false return
  // value must not be used: a number that parses but breaks the limits has already been stored in
  // it.
  template <class What>
  bool readInteger(std::int64_t lowest, std::int64_t highest, std::int64_t& value, TextPosition& at,
                   const What& what, const char* kind = "an integer")
  {
    Token token;
    if (!nextToken(token, what)) return false;
    at = token.at;
    if (!isInteger(token.text)) {
      wrongToken(token, kind, what);
      return false;
    }
    std::string_view digits = token.text;
    // from_chars accepts a leading minus but not a plus, so "+7" is passed on as "7".
    if (digits.front() == '+') digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The error code catches numbers too large for 64 bits; the comparisons apply the caller's
    // narrower limits.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < lowest || value > highest) {
      problem(token.at, "'" + shown(token.text) + "' is out of range for " + what() + " (" +
                            std::to_string(lowest) + " to " + std::to_string(highest) + ")");
      return false;
    }
    return true;
  }

  // Admits the full 32-bit range first so that a negative count gets its own message: -3 is
  // reported as negative, 3000000000 as out of range.
  template <class What>
  bool readCount(std::int64_t& value, TextPosition& at, const What& what)
  {
    if (!readInteger(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), value,
                     at, what))
      return false;
    if (value < 0) {
      problem(at, what() + " is " + std::to_string(value) + ", a negative count; reading stops here");
      return false;
    }
    return true;
  }

  template <class What>
  bool readReal(double& value, const What& what)
  {
    Token token;
    if (!nextToken(token, what)) return false;
    if (!isReal(token.text)) {
      wrongToken(token, "a real number", what);
      return false;
    }
    // strtod needs a terminating null, which a view into the middle of the text does not have.
    const std::string copy(token.text);
    errno = 0;
    value = std::strtod(copy.c_str(), nullptr);
    // ERANGE can also signal underflow, so only an infinite result is refused: "1e400" fails,
    // while "1e-400" is accepted as a value at or near zero.
    if (errno == ERANGE && std::isinf(value)) {
      problem(token.at, "'" + shown(token.text) + "' is out of the range of a double, for " + what());
      return false;
    }
    return true;
  }

  bool readGrid()
  {
    section_ = "grid";
    auto& config = site_.map.mapconfig;
    std::int64_t width = 0, height = 0;
    TextPosition widthAt, heightAt;
    const auto u32max = static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max());
    // The width and height are unsigned; a sign is read but a negative
    // value wraps around in the component's reader, so say so here.
    if (!readInteger(std::numeric_limits<std::int64_t>::min() / 2, u32max, width, widthAt,
                     [] { return std::string("the map width"); }, "an unsigned integer"))
      return false;
    // The low limit above lets a value such as -5 through readInteger so that it is reported here
    // as negative.
    if (width < 0) {
      problem(widthAt, "the map width is " + std::to_string(width) + ", which is negative");
      return false;
    }
    if (!readInteger(std::numeric_limits<std::int64_t>::min() / 2, u32max, height, heightAt,
                     [] { return std::string("the map height"); }, "an unsigned integer"))
      return false;
    if (height < 0) {
      problem(heightAt, "the map height is " + std::to_string(height) + ", which is negative");
      return false;
    }
    config.width = static_cast<CORBA::ULong>(width);
    config.height = static_cast<CORBA::ULong>(height);
    if (!readReal(config.xScale, [] { return std::string("the cell size along x, xScale"); }))
      return false;
    if (!readReal(config.yScale, [] { return std::string("the cell size along y, yScale"); }))
      return false;
    if (!readReal(config.origin.position.x, [] { return std::string("the origin's x"); }))
      return false;
    if (!readReal(config.origin.position.y, [] { return std::string("the origin's y"); }))
      return false;
    // A bad scale is recorded but does not stop the reading. The position is that of the width
    // because readReal returns none.
    if (!(config.xScale > 0.0))
      problem(widthAt, "xScale is " + formatReal(config.xScale) + ": a cell size must be positive");
    if (!(config.yScale > 0.0))
      problem(widthAt, "yScale is " + formatReal(config.yScale) + ": a cell size must be positive");

    std::int64_t count = 0;
    TextPosition countAt;
    if (!readCount(count, countAt, [] { return std::string("the cell count N"); })) return false;
    // Both factors are below 2^32, so the product fits in 64 unsigned bits.
    const std::uint64_t expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // A mismatch is only reported, and N still decides how many values are read. A 3 x 2 map with
    // N = 5 is reported against 6, and five cells are read.
    if (static_cast<std::uint64_t>(count) != expected) {
      problem(countAt, "the cell count N = " + std::to_string(count) + " does not match width x height = " +
                           std::to_string(width) + " x " + std::to_string(height) + " = " +
                           std::to_string(expected));
    }

    std::vector<CORBA::Octet> cells;
    const auto n = static_cast<std::size_t>(count);
    // The cap of 16777216 keeps a huge N in a short file from reserving memory for cells that
    // never come; beyond it the vector grows as needed.
    cells.reserve(std::min<std::size_t>(n, 1u << 24));
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
      Token token;
      auto what = [&] {
        return "cell value " + nOf(i, n);
      };
      // Calls next() directly instead of nextToken so that the message can say how many cells were
      // read.
      if (!tokens_.next(token)) {
        problem({}, "the grid section is short: " + std::to_string(i) + " of " + std::to_string(n) +
                        " cell values read when the file ends at line " + std::to_string(tokens_.lastLine()));
        ok = false;
        break;
      }
      if (!isReal(token.text)) {
        wrongToken(token, "a real number", what);
        ok = false;
        break;
      }
      const std::string copy(token.text);
      errno = 0;
      // Parsed straight to float, as cellText does in its own check, so both give cellByte the
      // same value for the same text.
      const float v = std::strtof(copy.c_str(), nullptr);
      if (errno == ERANGE && std::isinf(v)) {
        problem(token.at, "'" + shown(token.text) + "' is out of the range of a float, for " + what());
        ok = false;
        break;
      }
      const std::uint8_t b = cellByte(v);
      if (b == 255) ++report_.unknownCells;
      cells.push_back(b);
    }
    // Runs after a break as well, so the cells read up to then are kept and the sequence may be
    // shorter than N.
    site_.map.cells.length(static_cast<CORBA::ULong>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) site_.map.cells[static_cast<CORBA::ULong>(i)] = cells[i];
    return ok;
  }

  bool readAreas()
  {
    section_ = "area";
    std::int64_t count = 0;
    // The position is kept in a member because run needs it later, when it questions the count
    // over trailing text.
    if (!readCount(count, areaCountAt_, [] { return std::string("the area count"); })) return false;
    const auto a = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < a; ++i) {
      if (!readArea(i, a)) return false;
    }
    return true;
  }

  // Reads one area record; an area whose identifier was read is kept even
  // when the record breaks off, so that later checks can name it.
  bool readArea(std::size_t i, std::size_t a)
  {
    VORN::AreaInfo area{};
    std::vector<RTC::Point2D> vertices;
    std::vector<VORN::AreaLink> links;
    bool haveId = false;
    // Captures by reference, so the same label changes from "area 2 of 5" to "area 2 of 5 (id 7)"
    // once haveId is set.
    auto label = [&] {
      return "area " + nOf(i, a) + (haveId ? " (id " + std::to_string(area.id) + ")" : std::string());
    };
    // Copies the collected vertices and links into the area and appends it to the Site. It passes
    // ok through, so that an exit can store and return in one statement.
    auto keep = [&](bool ok) {
      area.vertexes.length(static_cast<CORBA::ULong>(vertices.size()));
      for (std::size_t j = 0; j < vertices.size(); ++j) area.vertexes[static_cast<CORBA::ULong>(j)] = vertices[j];
      area.links.length(static_cast<CORBA::ULong>(links.size()));
      for (std::size_t k = 0; k < links.size(); ++k) area.links[static_cast<CORBA::ULong>(k)] = links[k];
      auto& data = site_.areas.data;
      data.length(data.length() + 1);
      data[data.length() - 1] = area;
      return ok;
    };
    const auto lo = std::numeric_limits<std::int32_t>::min();
    const auto hi = std::numeric_limits<std::int32_t>::max();

    std::int64_t v = 0;
    TextPosition at;
    if (!readInteger(lo, hi, v, at, [&] { return "the identifier of " + label(); })) return false;
    // Recorded once the identifier is read, and each later return goes through keep, so every
    // start position has its area, in the same order.
    report_.areaStarts.push_back(at);
    area.id = static_cast<CORBA::Long>(v);
    haveId = true;
    if (!readInteger(lo, hi, v, at, [&] { return "the population of " + label(); }))
      return keep(false);
    area.population = static_cast<CORBA::Long>(v);

    std::int64_t vertexCount = 0;
    if (!readCount(vertexCount, at, [&] { return "the vertex count of " + label(); }))
      return keep(false);
    const auto nv = static_cast<std::size_t>(vertexCount);
    for (std::size_t j = 0; j < nv; ++j) {
      RTC::Point2D p{};
      auto what = [&](const char* coord) {
        return std::string(coord) + " of vertex " + nOf(j, nv) + " of " + label();
      };
      // The || fixes the order x, then y, and stops at the first failure; a vertex with only one
      // coordinate is never stored.
      if (!readReal(p.x, [&] { return what("x"); }) || !readReal(p.y, [&] { return what("y"); }))
        return keep(false);
      vertices.push_back(p);
    }

    std::int64_t linkCount = 0;
    if (!readCount(linkCount, at, [&] { return "the link count of " + label(); }))
      return keep(false);
    const auto nl = static_cast<std::size_t>(linkCount);
    for (std::size_t k = 0; k < nl; ++k) {
      VORN::AreaLink link{};
      auto what = [&](const char* part) {
        return std::string(part) + " of link " + nOf(k, nl) + " of " + label();
      };
      if (!readInteger(lo, hi, v, at, [&] { return what("the neighbour id"); })) return keep(false);
      link.id = static_cast<CORBA::Long>(v);
      // Four coordinates in file order. The link is appended only after all of them, so a broken
      // one is dropped while earlier links stay.
      if (!readReal(link.boder.p1.x, [&] { return what("border point 1 x"); }) ||
          !readReal(link.boder.p1.y, [&] { return what("border point 1 y"); }) ||
          !readReal(link.boder.p2.x, [&] { return what("border point 2 x"); }) ||
          !readReal(link.boder.p2.y, [&] { return what("border point 2 y"); }))
        return keep(false);
      links.push_back(link);
    }
    return keep(true);
  }

  Tokens tokens_;
  Site& site_;
  SiteReadReport& report_;
  TextPosition areaCountAt_;
  const char* section_ = "grid";
};

} // namespace

// Returns whatever was read, even when parsing stopped early, so callers must consult the report.
// The report is added to, not cleared.
Site readSiteText(const std::string& text, SiteReadReport& report)
{
  Site site;
  SiteParser(text, site, report).run();
  return site;
}

Site readSiteFile(const std::string& path, SiteReadReport& report)
{
  std::error_code ec;
  // Checked first because some systems let a directory be opened as a stream and fail only on
  // reading. With ec a missing path does not throw here but falls through to the open below.
  if (std::filesystem::is_directory(path, ec)) throw ToolError(path + " is a directory, not an area-info file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open the area-info file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file sets the fail state on text, not on in, so it reaches the parser as empty text
  // and is reported as a short grid.
  text << in.rdbuf();
  if (in.bad()) throw ToolError("cannot read the area-info file " + path);
  return readSiteText(text.str(), report);
}

std::string formatReal(double value)
{
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that read back to the same double, so
  // 0.1 stays "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

std::string cellText(std::uint8_t stored)
{
  // Every byte above 100 becomes -1, so different values in that range are not told apart in the
  // text.
  if (stored > 100) return "-1";
  if (stored == 0) return "0";
  if (stored == 100) return "1";
  // A plain two-digit fraction reads back to a float just below it for some
  // values (0.7 gives 69 after truncation); then add half a unit.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", stored / 100.0);
  // Tries the short form through cellByte itself. For 70, "0.70" comes back as 69, so the text
  // becomes "0.705", the middle of that step.
  if (cellByte(std::strtof(buffer, nullptr)) == stored) return buffer;
  std::snprintf(buffer, sizeof buffer, "%.3f", (stored + 0.5) / 100.0);
  return buffer;
}

void writeSite(std::ostream& out, const Site& site)
{
  const auto& config = site.map.mapconfig;
  out << config.width << ' ' << config.height << ' ' << formatReal(config.xScale) << ' '
      << formatReal(config.yScale) << ' ' << formatReal(config.origin.position.x) << ' '
      << formatReal(config.origin.position.y) << '\n';
  const CORBA::ULong n = site.map.cells.length();
  out << n << '\n';
  // The fallback of 16 avoids a remainder by zero when the width is 0. Line breaks are for people
  // only, as the reader takes any whitespace.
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

} // namespace atlasmind::tools
