// Cutting a rectangular window out of the stored grid map.
#pragma once

#include <ZADU.hh>

#include <cstdint>
#include <optional>

namespace atlasmind {

// Number of cells of a width x height window, or nothing when the product
// does not fit the 32-bit length of a cell sequence.
std::optional<CORBA::ULong> windowCellCount(CORBA::ULong width, CORBA::ULong height);

// The stored column (or row) at which a window starting at position begins:
// trunc((position - origin) / scale), rounded toward zero, so a quotient of
// -0.5 gives 0 and -1.5 gives -1. Nothing when the quotient is not finite or
// lies outside the 32-bit signed range; then no window cell along that axis
// lies on the map.
std::optional<std::int32_t> windowOffset(double position, double origin, double scale);

struct WindowPlacement
{
  std::optional<std::int32_t> column; // first stored column of the window
  std::optional<std::int32_t> row;    // first stored row of the window
  CORBA::ULong width;                 // window size in cells
  CORBA::ULong height;
};

WindowPlacement placeWindow(const RTC::OGMapConfig& stored, double x, double y, CORBA::ULong width,
                            CORBA::ULong height);

// The in-map value of a stored byte in a float window: byte * 0.01 in double
// precision, then rounded to float (255 gives 2.55).
inline CORBA::Float floatCell(CORBA::Octet stored)
{
  return static_cast<CORBA::Float>(static_cast<double>(stored) * 0.01);
}

// Writes width * height cells row-major to out: window column k of row j is
// out[k + j * width]. A cell outside the stored width x height, or beyond the
// cells actually stored, gets marker; any other gets convert(stored byte).
template <class Cell, class Convert>
void fillWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, Cell* out,
                Cell marker, Convert convert)
{
  const std::uint64_t mapWidth = map.mapconfig.width;
  const std::uint64_t mapHeight = map.mapconfig.height;
  const std::uint64_t stored = map.cells.length();
  const CORBA::Octet* cells = map.cells.get_buffer();
  std::uint64_t i = 0;
  for (CORBA::ULong j = 0; j < window.height; ++j) {
    for (CORBA::ULong k = 0; k < window.width; ++k) {
      // 64-bit: an int32 offset plus a uint32 index cannot overflow.
      const std::int64_t c = window.column ? std::int64_t{*window.column} + k : -1;
      const std::int64_t r = window.row ? std::int64_t{*window.row} + j : -1;
      if (c < 0 || r < 0 || static_cast<std::uint64_t>(c) >= mapWidth ||
          static_cast<std::uint64_t>(r) >= mapHeight) {
        out[i] = marker;
      } else {
        // c < mapWidth and r < mapHeight, both below 2^32: no overflow.
        const std::uint64_t at = static_cast<std::uint64_t>(c) + static_cast<std::uint64_t>(r) * mapWidth;
        out[i] = at < stored ? convert(cells[at]) : marker;
      }
      ++i;
    }
  }
}

} // namespace atlasmind
