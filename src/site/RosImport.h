// `atlasmind import --ros`: a map in the ROS map-server layout (a YAML file
// naming a PGM or PNG image) turned into the grid section of an area-info file.
#pragma once

#include "SiteFile.h"

#include <string>
#include <vector>

namespace atlasmind::site {

struct RosMapMeta
{
  std::string image; // as written in the YAML; relative to the YAML's directory
  double resolution = 0;
  double originX = 0, originY = 0, originYaw = 0;
  bool negate = false;
  double occupiedThresh = 0.65;
  double freeThresh = 0.196;
  std::string mode = "trinary"; // trinary, scale or raw
};

RosMapMeta readRosMapYaml(const std::string& yamlPath);

// Occupancy percentage (0..100) or 255 (unknown) of one pixel, following the
// map server's rules for each mode.
std::uint8_t rosCell(std::uint8_t grey, std::uint8_t alpha, bool hasAlpha, const RosMapMeta& meta);

// The grid of the map: image row 0 is the top of the map, while the
// area-info grid's row 0 lies at the origin's y, so rows are flipped.
// `notes` gets remarks such as an ignored origin yaw.
Site importRosMap(const std::string& yamlPath, std::vector<std::string>& notes);

} // namespace atlasmind::site
