// The two sections of an area-info file, read by formatted extraction.
#pragma once

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <istream>
#include <string>

namespace atlasmind {

// Each reader replaces its destination with what the stream holds and returns
// an empty string when every value of its section was extracted. Otherwise it
// stops at the first value that cannot be extracted (end of input, text that
// is not a number, a number out of range for its type) or at a negative
// count, keeps what was read before, and returns what was wrong and where,
// e.g. "grid section ends after 10 of 12 cell values".
//
// Counts never size a sequence up front: sequences grow as values arrive, so
// a count the input does not back up costs no more memory than the values
// actually present.
std::string readGridSection(std::istream& in, ZADU::TimedAbsoluteOGMapData& grid);
std::string readAreaSection(std::istream& in, VORN::TimedAreaInfo& info);

} // namespace atlasmind
