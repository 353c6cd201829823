// The area section of an area-info file, read from memory in parallel.
#pragma once

#include "AreaFile.h"

#include <KoruGlobalPlanning.hh>

#include <cstdint>

namespace atlasmind {

// Reads the area section from `start` to the end of a seekable file: the
// text is read into memory and its words converted in blocks spread over
// the usable cores, then put together in order. True, with `info` replaced,
// when every value of the section is a word that formatted extraction takes
// whole as one value of its type (counts not negative, and the text holds
// as many records as they say): then `info` is exactly what the grammar
// reads. Otherwise false, `info` left alone: the grammar must read the
// section, to fail or to split words exactly as formatted extraction does.
bool readAreasInBlocks(const AreaFile& file, std::uint64_t start, VORN::TimedAreaInfo& info);

} // namespace atlasmind
