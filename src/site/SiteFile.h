// The area-info file: a strict reader that says what is wrong and where, and
// a writer that produces files the component reads back exactly.
#pragma once

#include <AreaFileGrammar.h>
#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace atlasmind::site {

// What the component holds after reading a file: the grid and the areas.
struct Site
{
  ZADU::TimedAbsoluteOGMapData map{};
  VORN::TimedAreaInfo areas{};
};

struct TextPosition
{
  int line = 0;   // 1-based; 0 means "no position"
  int column = 0; // 1-based, in bytes
};

std::string describe(const TextPosition& at); // "line 3:14"

struct FileProblem
{
  TextPosition at; // where the problem was seen, if at a place in the text
  std::string text;
  // The component reads the file as it is meant all the same (an area that
  // counts nobody, for example); check fails on it only with --strict.
  bool warning = false;
};

// Everything the strict reader learned besides the values themselves.
struct SiteReadReport
{
  std::vector<FileProblem> problems;
  std::vector<TextPosition> areaStarts; // where each area record that was read begins
  bool complete = false;                // both sections were read to their end
  std::uint32_t unknownCells = 0;       // cells whose value lies outside [0, 1]

  // Where reading stopped, if it did: the value's place in the file's
  // layout and the byte offset of its word (the end of the text when the
  // text ran out). componentReadsOn: the component takes that word in part or
  // whole (a value run together with more, a negative width) and reads on;
  // otherwise the component's loader stops at the same value.
  struct Stop
  {
    bool stopped = false;
    AreaFilePlace place;
    std::size_t offset = 0;
    bool componentReadsOn = false;
  } stop;
};

// Reads `path` value by value, by the component's grammar of the file
// (AreaFileGrammar.h), recording every problem it can attribute to a
// position; stops at the first value that cannot be read. Throws Error
// when the file cannot be opened.
Site readSiteFile(const std::string& path, SiteReadReport& report);
Site readSiteText(const std::string& text, SiteReadReport& report);

// Cell text for an occupancy percentage (0..100) that reads back to exactly
// that percentage, or "-1" for the unknown marker 255.
std::string cellText(std::uint8_t stored);

// Writes the grid section and the area section in the file's layout.
void writeSite(std::ostream& out, const Site& site);

// Shortest text that reads back to the same double.
std::string formatReal(double value);

} // namespace atlasmind::site
