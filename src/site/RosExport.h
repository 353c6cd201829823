// `atlasmind map --ros NAME`: the grid written as a map in the ROS
// map-server layout, NAME.yaml beside NAME.pgm, in trinary mode.
#pragma once

#include <ZADU.hh>

#include <cstdint>
#include <string>

namespace atlasmind::site {

// The thresholds written into the YAML, the map server's usual ones.
constexpr double kRosOccupiedThresh = 0.65;
constexpr double kRosFreeThresh = 0.196;

// Pixel of one cell: occupied 0, free 254, unknown 205. A cell counts as
// occupied or free by the same thresholds a reader applies to the pixel, so
// reading the pair back gives 100, 0 or 255 (unknown) for every cell.
std::uint8_t rosPixel(std::uint8_t cell);

// What `import --ros` gives back for a cell: 100, 0, or 255 for anything
// the trinary mode cannot keep.
std::uint8_t rosTrinary(std::uint8_t cell);

struct RosFiles
{
  std::string yaml, pgm;
};

// NAME may end in ".yaml". Image row 0 is the map's top row (the last grid
// row). Throws Error for a map without cells, with a cell count that is
// not width x height, or with cells that are not square.
RosFiles writeRosMap(const std::string& name, const ZADU::TimedAbsoluteOGMapData& map);

} // namespace atlasmind::site
