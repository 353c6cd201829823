// Cutting a rectangular window out of the stored grid map.
#pragma once

#include <ZADU.hh>

#include <algorithm>
#include <cstddef>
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

// Walks window rows [rowFrom, rowTo) (all of them by default) in order as
// runs: markers(n) for n cells outside the stored width x height or beyond
// the cells actually stored, cells(from, n) for n consecutive stored bytes at
// from. Offsets are worked out once per call: per window row, one run of
// markers before the map, one run of map cells, one run of markers after it;
// no run is empty. A window without cells has no runs.
template <class Markers, class Cells>
void forEachWindowRun(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, Markers markers,
                      Cells cells, std::int64_t rowFrom = 0, std::int64_t rowTo = -1)
{
  const std::int64_t mapWidth = map.mapconfig.width;
  const std::int64_t mapHeight = map.mapconfig.height;
  const std::int64_t stored = map.cells.length();
  const CORBA::Octet* storedCells = map.cells.get_buffer();
  const std::int64_t width = window.width;
  const std::int64_t height = window.height;
  // Nothing to walk; without this a window of no columns would still walk
  // each of its (up to 2^32 - 1) rows.
  if (width == 0 || height == 0) return;
  // Window columns [kFrom, kTo) and rows [jFrom, jTo) lie on the map. All of
  // this is 64-bit: an int32 offset plus a uint32 index cannot overflow.
  std::int64_t kFrom = 0, kTo = 0, jFrom = 0, jTo = 0;
  if (window.column && window.row) {
    const std::int64_t column = *window.column, row = *window.row;
    kFrom = std::min(width, std::max<std::int64_t>(0, -column));
    kTo = std::max(kFrom, std::min(width, mapWidth - column));
    jFrom = std::min(height, std::max<std::int64_t>(0, -row));
    jTo = std::max(jFrom, std::min(height, mapHeight - row));
  }
  const std::int64_t lastRow = rowTo < 0 ? height : std::min(rowTo, height);
  for (std::int64_t j = std::max<std::int64_t>(rowFrom, 0); j < lastRow; ++j) {
    std::int64_t copied = 0;
    std::uint64_t first = 0;
    if (j >= jFrom && j < jTo && kFrom < kTo) {
      // Stored cells of this row in the window: [first, first + (kTo - kFrom)),
      // of which those at or past `stored` are not there and get the marker.
      // Unsigned: row and column are below 2^32 here, so first < 2^64.
      first = static_cast<std::uint64_t>(*window.row + j) * static_cast<std::uint64_t>(mapWidth) +
              static_cast<std::uint64_t>(*window.column + kFrom);
      if (first < static_cast<std::uint64_t>(stored))
        copied = std::min(kTo - kFrom, stored - static_cast<std::int64_t>(first));
    }
    if (copied == 0) {
      markers(static_cast<std::uint64_t>(width));
      continue;
    }
    if (kFrom > 0) markers(static_cast<std::uint64_t>(kFrom));
    cells(storedCells + first, static_cast<std::size_t>(copied));
    if (kFrom + copied < width) markers(static_cast<std::uint64_t>(width - kFrom - copied));
  }
}

// Writes width * height cells row-major to out: window column k of row j is
// out[k + j * width]. A cell outside the stored width x height, or beyond the
// cells actually stored, gets marker; any other gets its stored byte through
// copyRun(from, to, n), which converts n consecutive stored bytes at once.
// Only window rows [rowFrom, rowTo) are written (all of them by default), so
// that bands of rows can be filled apart.
template <class Cell, class CopyRun>
void fillWindowRuns(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, Cell* out, Cell marker,
                    CopyRun copyRun, std::int64_t rowFrom = 0, std::int64_t rowTo = -1)
{
  const std::int64_t firstRow = std::min<std::int64_t>(std::max<std::int64_t>(rowFrom, 0), window.height);
  Cell* at = out + firstRow * static_cast<std::int64_t>(window.width);
  forEachWindowRun(
    map, window,
    [&](std::uint64_t n) {
      std::fill(at, at + n, marker);
      at += n;
    },
    [&](const CORBA::Octet* from, std::size_t n) {
      copyRun(from, at, n);
      at += n;
    },
    rowFrom, rowTo);
}

// When the window is whole stored rows, all on the map and all stored (it
// starts in column 0, is as wide as the map and its rows are those
// [row, row + height) of the map, each stored whole), the index of its first
// cell: its cells are then map.cells[first .. first + width * height) as they
// stand, with no marker among them. Otherwise, and for a window without
// cells, nothing.
std::optional<std::uint64_t> wholeRowsStart(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window);

// Byte windows: map cells copied as they are, 255 outside; the window rows
// [rowFrom, rowTo) of the whole window at out (fillWindowRuns).
void fillByteWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, CORBA::Octet* out,
                    std::int64_t rowFrom = 0, std::int64_t rowTo = -1);

// Float windows: floatCell of each map cell, -1.0 outside.
void fillFloatWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, CORBA::Float* out,
                     std::int64_t rowFrom = 0, std::int64_t rowTo = -1);

// Marshals the byte window's cells to out as the cell sequence of its reply
// (its length, then the cells fillByteWindow writes), read from the stored
// cells as they go, without a copy of the window: a map run of at least
// directFrom bytes is handed to the stream as it lies, other runs and the
// markers are gathered in a buffer of chunkBytes and handed over when full.
// The stream then sends large runs from the stored cells, and the window
// never needs pages of its own.
void streamByteWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, cdrStream& out,
                      std::size_t chunkBytes = std::size_t{1} << 20, std::size_t directFrom = std::size_t{1} << 16);

} // namespace atlasmind
