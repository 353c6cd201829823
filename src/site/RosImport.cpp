/*
 * Reads a map's YAML description, loads the image it names and converts each pixel into an
 * occupancy percentage or the unknown value. The settings are checked in full before the image is
 * opened, because the pixel conversion relies on them: it tests neither the mode name nor the
 * order of the thresholds again. Problems in the YAML values end in an Error that gives the path
 * and, where known, the line.
 */
#include "RosImport.h"

#include "Image.h"
#include "SiteError.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <filesystem>

namespace atlasmind::site {

namespace {

[[noreturn]] void bad(const std::string& path, const YAML::Node& at, const std::string& what)
{
  std::string text = path;
  // yaml-cpp counts lines from 0 and gives a negative line when it has no position; the path then
  // stands alone.
  if (at && at.Mark().line >= 0) text += ":" + std::to_string(at.Mark().line + 1);
  throw Error(text + ": " + what);
}

double real(const std::string& path, const YAML::Node& n, const std::string& key)
{
  try {
    return n.as<double>();
  } catch (const YAML::Exception&) {
    bad(path, n, key + " must be a number, not '" + (n.IsScalar() ? n.Scalar() : std::string("a list or map")) + "'");
  }
}

} // namespace

RosMapMeta readRosMapYaml(const std::string& yamlPath)
{
  YAML::Node root;
  try {
    // BadFile and DeepRecursion derive from YAML::Exception, so their handlers must come before
    // the general one or their own messages would be lost.
    root = YAML::LoadFile(yamlPath);
  } catch (const YAML::BadFile&) {
    throw Error("cannot open the map file " + yamlPath);
  } catch (const YAML::DeepRecursion& e) {
    throw Error(yamlPath + ":" + std::to_string(e.mark.line + 1) + ": nests deeper than the " +
                std::to_string(e.depth()) + " levels YAML reading takes");
  } catch (const YAML::Exception& e) {
    throw Error(yamlPath + ":" + std::to_string(e.mark.line + 1) + ": not valid YAML: " + e.msg);
  }
  if (!root.IsMap()) bad(yamlPath, root, "expected a map with image, resolution and origin");
  RosMapMeta meta;
  for (const char* key : {"image", "resolution", "origin"})
    if (!root[key]) bad(yamlPath, root, std::string("the key '") + key + "' is missing");
  meta.image = root["image"].as<std::string>();
  meta.resolution = real(yamlPath, root["resolution"], "resolution");
  // YAML numbers may be .nan or .inf: the negated comparison rejects NaN along with zero and
  // negatives, and isfinite rejects infinity.
  if (!(meta.resolution > 0) || !std::isfinite(meta.resolution))
    bad(yamlPath, root["resolution"], "resolution must be a positive number, not " + root["resolution"].Scalar());
  const YAML::Node origin = root["origin"];
  if (!origin.IsSequence() || (origin.size() != 2 && origin.size() != 3))
    bad(yamlPath, origin, "origin must be [x, y, yaw]");
  meta.originX = real(yamlPath, origin[0], "origin x");
  meta.originY = real(yamlPath, origin[1], "origin y");
  if (origin.size() == 3) meta.originYaw = real(yamlPath, origin[2], "origin yaw");
  if (root["negate"]) {
    const YAML::Node n = root["negate"];
    const std::string v = n.Scalar();
    if (v == "0" || v == "false" || v == "False")
      meta.negate = false;
    else if (v == "1" || v == "true" || v == "True")
      meta.negate = true;
    else
      bad(yamlPath, n, "negate must be 0 or 1, not '" + v + "'");
  }
  if (root["occupied_thresh"]) meta.occupiedThresh = real(yamlPath, root["occupied_thresh"], "occupied_thresh");
  if (root["free_thresh"]) meta.freeThresh = real(yamlPath, root["free_thresh"], "free_thresh");
  if (root["mode"]) meta.mode = root["mode"].as<std::string>();
  if (meta.mode != "trinary" && meta.mode != "scale" && meta.mode != "raw")
    bad(yamlPath, root["mode"], "mode must be trinary, scale or raw, not '" + meta.mode + "'");
  // In scale mode rosCell divides by the difference of the thresholds, so equal ones must not get
  // through. Raw mode uses neither threshold and skips the test.
  if (meta.mode != "raw" && !(meta.freeThresh < meta.occupiedThresh))
    bad(yamlPath, root,
        "free_thresh (" + formatReal(meta.freeThresh) + ") must lie below occupied_thresh (" +
          formatReal(meta.occupiedThresh) + ")");
  return meta;
}

std::uint8_t rosCell(std::uint8_t grey, std::uint8_t alpha, bool hasAlpha, const RosMapMeta& meta)
{
  // Without negate a dark pixel means occupied: grey 0 gives occupancy 1 and grey 255 gives 0.
  // Negate swaps the two ends.
  const int value = meta.negate ? 255 - grey : grey;
  if (meta.mode == "raw") return value <= 100 ? static_cast<std::uint8_t>(value) : 255;
  const double occupancy = (255 - value) / 255.0;
  if (occupancy > meta.occupiedThresh) return 100;
  if (occupancy < meta.freeThresh) return 0;
  // Alpha matters only in scale mode and only between the thresholds, since the occupied and free
  // tests have already returned; there a pixel that is not fully opaque is unknown.
  if (meta.mode == "trinary" || (hasAlpha && alpha < 255)) return 255;
  // The tests above keep the ratio within 0 to 1, so the result is 0 to 99, cut to a whole number.
  // With the default thresholds grey 128 has occupancy 0.498, ratio 0.302 / 0.454 = 0.665, and
  // gives 65.
  const double ratio = (occupancy - meta.freeThresh) / (meta.occupiedThresh - meta.freeThresh);
  return static_cast<std::uint8_t>(99 * ratio);
}

Site importRosMap(const std::string& yamlPath, std::vector<std::string>& notes)
{
  const RosMapMeta meta = readRosMapYaml(yamlPath);
  std::filesystem::path imagePath(meta.image);
  if (imagePath.is_relative()) imagePath = std::filesystem::path(yamlPath).parent_path() / imagePath;
  const GreyImage image = readImage(imagePath.string());
  // A rotated origin is reported as a note and the import goes on; the cells are placed as if the
  // yaw were 0.
  if (meta.originYaw != 0)
    notes.push_back("origin yaw " + formatReal(meta.originYaw) +
                    " is ignored: the area-info grid is aligned with the site's axes");

  Site site;
  auto& c = site.map.mapconfig;
  c.width = static_cast<CORBA::ULong>(image.width);
  c.height = static_cast<CORBA::ULong>(image.height);
  c.xScale = meta.resolution;
  c.yScale = meta.resolution;
  c.origin.position.x = meta.originX;
  c.origin.position.y = meta.originY;
  const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
  // The sequence gets its full length first, because the loop assigns cells by index.
  site.map.cells.length(static_cast<CORBA::ULong>(w * h));
  const bool hasAlpha = !image.alpha.empty();
  for (std::size_t r = 0; r < h; ++r) {
    // With h = 3, grid row 0 is read from image row 2 and grid row 2 from image row 0.
    const std::size_t imageRow = h - 1 - r;
    for (std::size_t col = 0; col < w; ++col) {
      const std::size_t src = imageRow * w + col;
      site.map.cells[static_cast<CORBA::ULong>(r * w + col)] =
        rosCell(image.grey[src], hasAlpha ? image.alpha[src] : 255, hasAlpha, meta);
    }
  }
  return site;
}

} // namespace atlasmind::site
