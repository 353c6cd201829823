/*
 * Generates synthetic site files and decodes their cells in two plain ways, from text in memory
 * with from_chars and from the file with stream extraction. Both readers turn values into bytes
 * through atlasmind::cellByte, so their results can be compared. They depend on the order the
 * writer uses: seven header numbers, the cells row by row, then the areas; a change to that layout
 * has to be made in all three places.
 */
#include "SiteFile.h"

#include <cellByte.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace bench {

SiteFile writeSite(const std::string& path, std::uint64_t width, std::uint64_t height, int areas)
{
  const std::uint64_t cells = width * height;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::fprintf(out, "%llu %llu 0.05 0.05 -250.0 -250.0\n%llu\n", static_cast<unsigned long long>(width),
               static_cast<unsigned long long>(height), static_cast<unsigned long long>(cells));
  std::vector<char> buffer;
  buffer.reserve(1 << 23);
  // The fixed seed makes the cells repeatable for the same size.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t i = 0; i < cells; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    const unsigned r = static_cast<unsigned>(state >> 33);
    switch (r % 10) {
    case 0:
    case 1:
    case 2:
    case 3: buffer.push_back('0'); break;
    case 4:
    case 5: buffer.push_back('1'); break;
    case 6: buffer.insert(buffer.end(), {'0', '.', '5'}); break;
    case 7: buffer.insert(buffer.end(), {'-', '1'}); break;
    default: {
      // Division by 10 drops the digit that chose the case: r = 1238 takes this branch and writes
      // "0.23".
      const unsigned f = (r / 10) % 100;
      buffer.insert(buffer.end(), {'0', '.', static_cast<char>('0' + f / 10), static_cast<char>('0' + f % 10)});
    }
    }
    buffer.push_back((i + 1) % width == 0 ? '\n' : ' ');
    // A cell adds at most 5 characters, separator included, so flushing within 64 of the reserved
    // size keeps the buffer from growing.
    if (buffer.size() > (1u << 23) - 64) {
      std::fwrite(buffer.data(), 1, buffer.size(), out);
      buffer.clear();
    }
  }
  std::fwrite(buffer.data(), 1, buffer.size(), out);
  std::fprintf(out, "%d\n", areas);
  // Areas fill a nearly square grid: 10 areas give 4 per row, so area 5 sits in column 1, row 1,
  // with its origin at -160, -160.
  const int perRow = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(areas)))));
  for (int a = 0; a < areas; ++a) {
    const double x = (a % perRow) * 40.0 - 200.0, y = (a / perRow) * 40.0 - 200.0;
    std::fprintf(out, "%d 0 8", a);
    // A 40 by 40 square with its corners cut; grid neighbours share the stretch from 10 to 30 of a
    // side, which the two links below use. Link targets wrap around, so the last area's first link
    // leads to area 0.
    const double corners[8][2] = {{0, 10}, {10, 0}, {30, 0}, {40, 10}, {40, 30}, {30, 40}, {10, 40}, {0, 30}};
    for (const auto& c : corners) std::fprintf(out, " %.3f %.3f", x + c[0], y + c[1]);
    std::fprintf(out, " 2 %d %.3f %.3f %.3f %.3f %d %.3f %.3f %.3f %.3f\n", (a + 1) % areas, x + 40, y + 10, x + 40,
                 y + 30, (a + perRow) % areas, x + 10, y + 40, x + 30, y + 40);
  }
  const long size = std::ftell(out);
  std::fclose(out);
  SiteFile site;
  site.path = path;
  site.width = width;
  site.height = height;
  site.cells = cells;
  site.bytes = static_cast<std::uint64_t>(size);
  site.areas = areas;
  return site;
}

// A file that cannot be opened yields an empty string, not an exception.
std::string readWhole(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Covers the blank and the characters from tab to carriage return, independent of the locale.
bool isSpace(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

// The caller supplies the cell count; the one in the header is skipped with the rest.
std::vector<CORBA::Octet> bareFromChars(const std::string& text, std::uint64_t cells)
{
  const char* p = text.data();
  const char* const end = p + text.size();
  // Header: six numbers and the cell count.
  for (int i = 0; i < 7; ++i) {
    while (p < end && isSpace(*p)) ++p;
    while (p < end && !isSpace(*p)) ++p;
  }
  std::vector<CORBA::Octet> out(cells);
  for (std::uint64_t i = 0; i < cells; ++i) {
    while (p < end && isSpace(*p)) ++p;
    // from_chars leaves v untouched when it finds no number, so such a cell is decoded from 0. It
    // does not skip leading white space either, hence the loop above.
    float v = 0.0f;
    const std::from_chars_result r = std::from_chars(p, end, v);
    out[i] = atlasmind::cellByte(v);
    p = r.ptr;
  }
  return out;
}

std::vector<CORBA::Octet> streamExtraction(const std::string& path)
{
  std::ifstream in(path);
  // The classic locale keeps the decimal point a dot whatever the global locale is.
  in.imbue(std::locale::classic());
  CORBA::ULong width = 0, height = 0;
  double xs = 0, ys = 0, ox = 0, oy = 0;
  CORBA::Long count = 0;
  in >> width >> height >> xs >> ys >> ox >> oy >> count;
  std::vector<CORBA::Octet> out(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (auto& cell : out) {
    float v = 0.0f;
    in >> v;
    cell = atlasmind::cellByte(v);
  }
  CORBA::Long areas = 0;
  in >> areas;
  // The areas are read only to be discarded, reusing the header's variables. Testing the stream in
  // each loop stops a large count from spinning on after a failed read.
  for (CORBA::Long a = 0; a < areas && in; ++a) {
    CORBA::Long id = 0, population = 0, vertices = 0, links = 0;
    in >> id >> population >> vertices;
    for (CORBA::Long v = 0; v < vertices && in; ++v) in >> xs >> ys;
    in >> links;
    for (CORBA::Long l = 0; l < links && in; ++l) in >> id >> xs >> ys >> ox >> oy;
  }
  return out;
}

} // namespace bench
