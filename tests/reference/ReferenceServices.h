// The plain forms of the service paths that have fast versions, kept as the
// references of the differential tests: the map window cell by cell, the
// tally as a linear first-match scan, the area snapshot copied field by field
// with everything (allocation included) under the lock.
#pragma once

#include <MapWindow.h>
#include <SubArea.h>

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace reference {

// Writes width * height cells row-major to out: window column k of row j is
// out[k + j * width]. A cell outside the stored width x height, or beyond the
// cells actually stored, gets marker; any other gets convert(stored byte).
template <class Cell, class Convert>
void fillWindow(const ZADU::TimedAbsoluteOGMapData& map, const atlasmind::WindowPlacement& window, Cell* out,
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
      if (c < 0 || r < 0 || static_cast<std::uint64_t>(c) >= mapWidth || static_cast<std::uint64_t>(r) >= mapHeight) {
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

// Index of the first area, in list order, whose polygon contains (x, y);
// areas.size() when none does.
std::size_t firstAreaContaining(const std::vector<SubArea>& areas, double x, double y);

// Zeroes every personCount, then adds each person, in sample order, to the
// first area that contains it.
void countPersons(const VORN::TimedPersonsGlobalPosition& persons, std::vector<SubArea>& subAreas);

// Makes to equal from in every field, field by field.
void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to);

// The snapshot as the plain servant made it: allocated and copied whole under the lock.
VORN::TimedAreaInfo* getAreaInfo(const VORN::TimedAreaInfo& stored, std::mutex& lock);

} // namespace reference
