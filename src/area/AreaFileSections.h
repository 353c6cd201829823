// The two sections of an area-info file, read by formatted extraction.
#pragma once

#include "AreaFile.h"
#include "AreaFileGrammar.h"

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <string>

namespace atlasmind {

// Each reader (the grammar of AreaFileGrammar.h) replaces its destination with what the text holds from its
// current place on, and returns an empty string when every value of its
// section was extracted. Otherwise it stops at the first value that cannot
// be extracted (end of input, text that is not a number, a number out of
// range for its type) or at a negative count, keeps what was read before,
// and returns what was wrong and where, e.g. "grid section ends after 10 of
// 12 cell values". Values are read exactly as `stream >> value` reads them in
// the C locale (FormattedExtraction.h).
//
// Counts never size a sequence beyond what the input can hold: the cells get
// one buffer when the file's size can back the count (and at most one cell
// per two bytes of text otherwise), lists grow as values arrive.
//
// The grid's cell values are read in parallel when the file is seekable
// (GridCells.h), with the same result as reading them one by one.
//
// With stop, a failure also says where it happened, so that other readers
// of the same grammar can be compared with this one.
struct AreaFileStop
{
  bool stopped = false;
  AreaFilePlace place;      // the value that could not be read
  bool endOfInput = false;  // the text ran out before or within it
  std::uint64_t offset = 0; // where its word begins, or the end of the text
};

std::string readGridSection(const AreaFile& file, AreaFileText& text, ZADU::TimedAbsoluteOGMapData& grid,
                            AreaFileStop* stop = nullptr);
std::string readAreaSection(AreaFileText& text, VORN::TimedAreaInfo& info, AreaFileStop* stop = nullptr);
// The same, the section read in parallel from memory when it is plain
// (AreaBlocks.h), with the same result.
std::string readAreaSection(const AreaFile& file, AreaFileText& text, VORN::TimedAreaInfo& info,
                            AreaFileStop* stop = nullptr);

// The grid's cell values from `start` on, read in parallel (GridCells.h)
// into cells, which gets room for no more than the file can hold; returns how
// many were stored, and in resume the offset at which reading them one by
// one goes on. Nothing is read from a file that is not seekable.
CORBA::ULong readCellsInBlocks(const AreaFile& file, std::uint64_t start, CORBA::ULong count, RTC::OGMapCells& cells,
                               std::uint64_t& resume);

} // namespace atlasmind
