// The cell values of an area-info file's grid section, read in parallel.
#pragma once

#include "AreaFile.h"

#include <omniORB4/CORBA.h>

#include <cstdint>

namespace atlasmind {

struct GridCellsRead
{
  CORBA::ULong stored = 0;  // cells[0 .. stored) hold their values
  std::uint64_t resume = 0; // file offset at which reading cell `stored` goes on
};

// Reads cell values from `start` on, cells[i] = cellByte(value of cell i),
// for i below min(count, capacity), in blocks spread over the available
// cores. First every block counts the white-space separated words in it;
// then each, knowing from the counts before it the index of its first word,
// stores its cells straight into place.
//
// The result equals reading the cells one by one by formatted extraction up
// to the first word that formatted extraction would not take whole as one
// float (stray text, a number out of range, two numbers run together, a word
// longer than a block's reach), or to the end of the file: that word, or the
// end, is where the one-by-one reading must go on (at `resume`, with cell
// `stored`), so that it fails or splits exactly as formatted extraction does.
// With count cells all well-formed, stored is count and resume is the offset
// just after the last one, where the area section begins.
//
// The file must be seekable. Nothing beyond cells[capacity) is written.
GridCellsRead readGridCells(const AreaFile& file, std::uint64_t start, CORBA::ULong count, CORBA::Octet* cells,
                            CORBA::ULong capacity);

} // namespace atlasmind
