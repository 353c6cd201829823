/*
 * Turns a grid of stored occupancy percentages into a PGM image and a YAML description of it. Each
 * cell is first sorted into occupied, free or unknown, and that class picks its pixel. The grid is
 * checked before either file is written, so a refused map leaves no output; the image goes out
 * first, then the YAML that names it.
 */
#include "RosExport.h"

#include "Image.h"
#include "SiteFile.h"
#include "SiteError.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace atlasmind::site {

namespace {

constexpr std::uint8_t kOccupiedPixel = 0;
constexpr std::uint8_t kFreePixel = 254;
// Under the thresholds written to the YAML, 205 reads back as (255 - 205) / 255 = 0.1961, just
// above 0.196, so it stays unknown instead of turning free.
constexpr std::uint8_t kUnknownPixel = 205;

} // namespace

std::uint8_t rosTrinary(std::uint8_t cell)
{
  if (cell > 100) return 255;
  const double occupancy = cell / 100.0;
  // Both comparisons are strict: 0 to 19 become free, 20 to 65 unknown and 66 to 100 occupied.
  if (occupancy > kRosOccupiedThresh) return 100;
  if (occupancy < kRosFreeThresh) return 0;
  return 255;
}

std::uint8_t rosPixel(std::uint8_t cell)
{
  switch (rosTrinary(cell)) {
  case 100: return kOccupiedPixel;
  case 0: return kFreePixel;
  default: return kUnknownPixel;
  }
}

RosFiles writeRosMap(const std::string& name, const ZADU::TimedAbsoluteOGMapData& map)
{
  std::string base = name;
  if (base.size() > 5 && base.compare(base.size() - 5, 5, ".yaml") == 0) base.resize(base.size() - 5);
  if (base.empty()) throw Error("--ros needs a file name");
  const auto& c = map.mapconfig;
  const std::uint64_t w = c.width, h = c.height;
  if (w == 0 || h == 0 || map.cells.length() == 0) throw Error("the map has no cells: nothing to write to " + base);
  if (w * h != map.cells.length())
    throw Error("the map has " + std::to_string(map.cells.length()) + " cells, not width x height = " +
                std::to_string(w) + " x " + std::to_string(h) + ": not written to " + base);
  if (c.xScale != c.yScale)
    throw Error("a ROS map has square cells, and these are " + formatReal(c.xScale) + " x " + formatReal(c.yScale) +
                ": not written to " + base);
  // Width and height are cast to int for writePgm, so larger values must stop here.
  if (w > 0x7fffffff || h > 0x7fffffff) throw Error("the map is too wide for a PGM image");

  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h));
  for (std::uint64_t r = 0; r < h; ++r) {
    const std::uint64_t imageRow = h - 1 - r;
    for (std::uint64_t col = 0; col < w; ++col)
      pixels[static_cast<std::size_t>(imageRow * w + col)] =
        rosPixel(map.cells[static_cast<CORBA::ULong>(r * w + col)]);
  }
  RosFiles files{base + ".yaml", base + ".pgm"};
  writePgm(files.pgm, static_cast<int>(w), static_cast<int>(h), pixels);

  std::ofstream yaml(files.yaml, std::ios::binary | std::ios::trunc);
  // The image is named without its directory, so the pair still matches after both are moved
  // together.
  yaml << "image: " << std::filesystem::path(files.pgm).filename().string() << "\n"
       << "resolution: " << formatReal(c.xScale) << "\n"
       << "origin: [" << formatReal(c.origin.position.x) << ", " << formatReal(c.origin.position.y) << ", "
       << formatReal(c.origin.heading) << "]\n"
       << "negate: 0\n"
       << "occupied_thresh: " << formatReal(kRosOccupiedThresh) << "\n"
       << "free_thresh: " << formatReal(kRosFreeThresh) << "\n"
       << "mode: trinary\n";
  // Closing flushes the buffer, so the test below also catches a write that fails only then.
  yaml.close();
  if (!yaml) throw Error("cannot write " + files.yaml);
  return files;
}

} // namespace atlasmind::site
