// `atlasmind map`: the grid map, or a window of it, as PGM, PNG or PFM.
#include "Command.h"
#include "OptionChecks.h"
#include "Image.h"
#include "Remote.h"
#include "Target.h"
#include "Render.h"
#include "RosExport.h"
#include "SiteSource.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

namespace atlasmind::tools {

namespace {

struct MapOptions
{
  std::optional<std::vector<double>> window; // x y width height
  bool asFloat = false;
  bool png = false;
  std::string out;
  std::string ros;             // NAME of NAME.yaml + NAME.pgm
  bool info = false;           // the configuration only
  std::uint64_t bandCells = 0; // cells per request; 0: about 1 MiB per reply
};

std::string describeConfig(const std::string& title, const RTC::OGMapConfig& c)
{
  const double x1 = c.origin.position.x + c.width * c.xScale, y1 = c.origin.position.y + c.height * c.yScale;
  return title + ": " + std::to_string(c.width) + " x " + std::to_string(c.height) + " cells of " +
         formatReal(c.xScale) + " x " + formatReal(c.yScale) + ", origin (" + formatReal(c.origin.position.x) + ", " +
         formatReal(c.origin.position.y) + "), covering x " + formatReal(c.origin.position.x) + " to " +
         formatReal(x1) + ", y " + formatReal(c.origin.position.y) + " to " + formatReal(y1) + "\n";
}

// Picture rows run top-down; map rows run up from the origin.
std::vector<std::uint8_t> greyPicture(const std::vector<std::uint8_t>& cells, std::size_t width, std::size_t height)
{
  std::vector<std::uint8_t> grey(cells.size());
  for (std::size_t r = 0; r < height; ++r)
    for (std::size_t k = 0; k < width; ++k) {
      const std::uint8_t v = cells[r * width + k];
      grey[(height - 1 - r) * width + k] = v <= 100 ? occupancyGrey(v) : 205;
    }
  return grey;
}

int writeRos(const ZADU::TimedAbsoluteOGMapData& map, const std::string& name)
{
  const RosFiles files = writeRosMap(name, map);
  std::cout << "wrote " << files.yaml << " and " << files.pgm << ": " << map.mapconfig.width << " x "
            << map.mapconfig.height << " cells of " << formatReal(map.mapconfig.xScale)
            << ", trinary (cells between the thresholds become unknown)\n";
  return exitOk;
}

// An area-info file as the source: no window, no float map.
int runOnFile(const GlobalOptions& g, const std::string& file, const MapOptions& options)
{
  if (options.window) throw UsageError("--window needs a component; for a file, the whole map is written");
  if (options.asFloat) throw UsageError("--float needs a component (its float map service)");
  const Site site = loadSite(g, file, "map");
  const auto& c = site.map.mapconfig;
  if (options.info) {
    std::cout << describeConfig(file == "-" ? "<stdin>" : file, c);
    return exitOk;
  }
  if (!options.ros.empty()) return writeRos(site.map, options.ros);
  if (static_cast<std::uint64_t>(c.width) * c.height != site.map.cells.length() || site.map.cells.length() == 0)
    throw ToolError(file + " holds " + std::to_string(site.map.cells.length()) + " cells, not " +
                    std::to_string(c.width) + " x " + std::to_string(c.height) + ": `atlasmind check " + file +
                    "` says why");
  std::vector<std::uint8_t> cells(site.map.cells.get_buffer(), site.map.cells.get_buffer() + site.map.cells.length());
  const auto grey = greyPicture(cells, c.width, c.height);
  if (options.png)
    writePngGrey(options.out, static_cast<int>(c.width), static_cast<int>(c.height), grey);
  else
    writePgm(options.out, static_cast<int>(c.width), static_cast<int>(c.height), grey);
  std::cout << "wrote " << options.out << ": " << c.width << " x " << c.height << " cells from ("
            << formatReal(c.origin.position.x) << ", " << formatReal(c.origin.position.y) << "), cell size "
            << formatReal(c.xScale) << " x " << formatReal(c.yScale) << "\n";
  return exitOk;
}

int run(const GlobalOptions& g, const std::string& name, const MapOptions& options)
{
  if (isSiteFile(name)) return runOnFile(g, name, options);
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  MapClient map(orb, comp);
  const RTC::OGMapConfig c = map.config();
  if (options.info) {
    std::cout << describeConfig(comp.name(), c);
    return exitOk;
  }
  if (!options.ros.empty() && options.window) throw UsageError("--ros writes the whole map; leave out --window");
  double x = c.origin.position.x, y = c.origin.position.y;
  CORBA::ULong width = c.width, height = c.height;
  if (options.window) {
    x = (*options.window)[0];
    y = (*options.window)[1];
    width = static_cast<CORBA::ULong>((*options.window)[2]);
    height = static_cast<CORBA::ULong>((*options.window)[3]);
  } else if (width == 0 || height == 0) {
    throw ToolError(comp.name() + " holds no map (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                    " cells): is it active, and can it open its area-info file? (`atlasmind status " + comp.name() +
                    "` shows filename)");
  }
  // Progress for maps that take more than one request.
  const std::uint64_t band = options.bandCells > 0 ? options.bandCells : defaultBandCells(options.asFloat);
  const bool large = static_cast<std::uint64_t>(width) * height > band;
  const bool terminal = ::isatty(2) != 0;
  if (large && !terminal) std::cerr << "atlasmind map: fetching " << width << " x " << height << " cells in bands\n";
  auto progress = [&](CORBA::ULong rows) {
    if (large && terminal)
      std::cerr << "\ratlasmind map: " << rows << " of " << height << " rows ("
                << static_cast<int>(100.0 * rows / height) << "%)" << (rows == height ? "\n" : "") << std::flush;
  };
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!options.ros.empty()) {
    ZADU::TimedAbsoluteOGMapData whole{};
    whole.mapconfig = c;
    const auto cells = map.bytes(x, y, width, height, progress, options.bandCells);
    whole.cells.length(static_cast<CORBA::ULong>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) whole.cells[static_cast<CORBA::ULong>(i)] = cells[i];
    return writeRos(whole, options.ros);
  }
  if (options.asFloat) {
    const auto cells = map.floats(x, y, width, height, progress, options.bandCells);
    writePfm(options.out, w, h, cells);
  } else {
    const auto cells = map.bytes(x, y, width, height, progress, options.bandCells);
    const auto grey = greyPicture(cells, width, height);
    if (options.png)
      writePngGrey(options.out, w, h, grey);
    else
      writePgm(options.out, w, h, grey);
  }
  std::cout << "wrote " << options.out << ": " << width << " x " << height << " cells from (" << formatReal(x) << ", "
            << formatReal(y) << "), cell size " << formatReal(c.xScale) << " x " << formatReal(c.yScale) << "\n";
  return exitOk;
}

} // namespace

Command mapCommand(CLI::App& app)
{
  struct Options
  {
    std::string name = defaultComponent;
    MapOptions map;
    std::vector<double> window;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand(
    "map", "the grid map (or a window of it) as PGM, PNG or PFM, as a ROS map, or its configuration");
  sub->footer("Output: PGM (P5) or, with --png, an 8-bit grey PNG; the top row of the picture is the map's last row\n"
              "(y grows upwards). Occupancy 0 (free) is white 255, 100 (occupied) black 0, in between\n"
              "255 - 2.55 x value rounded; unknown cells (stored 255) and cells outside the map are grey 205, a value\n"
              "no occupancy gives. With --float, a PFM (\"Pf\", one channel, little endian, bottom row first) of the\n"
              "float map: occupancy 0..1, unknown 2.55, outside the map -1.\n"
              "Large maps are fetched in bands of rows, each reply about 1 MiB, with progress on standard error.\n"
              "With --ros NAME: NAME.yaml and NAME.pgm as ROS map servers load them (trinary: free 254, occupied 0,\n"
              "unknown 205; occupied_thresh 0.65, free_thresh 0.196), so `import --ros NAME.yaml` reads them back.\n"
              "SOURCE is a component or an area-info file (no --window or --float for a file).");
  sub->add_option("SOURCE", o->name, "component (default Atlasmind0) or area-info file");
  sub->add_option("--window", o->window, "x y width height: window corner in map coordinates, size in cells")
    ->expected(4);
  sub->add_flag("--float", o->map.asFloat, "fetch float cells and write a PFM");
  sub->add_flag("--png", o->map.png, "write PNG instead of PGM");
  sub->add_option("-o,--out", o->map.out, "picture file to write");
  sub->add_option("--ros", o->map.ros, "write NAME.yaml and NAME.pgm, a map in the ROS map-server layout");
  sub->add_flag("--info", o->map.info, "print the configuration only: size, cell size, origin");
  sub
    ->add_option("--band-cells", o->map.bandCells,
                 "cells per request for large maps (default: about 1 MiB per reply; lower it for peers whose ORB "
                 "keeps a small message limit)")
    ->check(wholeNumber(1, 1L << 30));
  return {sub, [o](const GlobalOptions& g) {
            const auto& window = o->window;
            if (!window.empty()) {
              if (!(window[2] >= 1 && window[3] >= 1 && window[2] <= 4294967295.0 && window[3] <= 4294967295.0) ||
                  window[2] != static_cast<double>(static_cast<unsigned long>(window[2])) ||
                  window[3] != static_cast<double>(static_cast<unsigned long>(window[3])))
                throw UsageError("--window width and height must be whole numbers of cells of at least 1");
              if (!std::isfinite(window[0]) || !std::isfinite(window[1]))
                throw UsageError("--window x and y must be finite numbers, not " + formatReal(window[0]) + " and " +
                                 formatReal(window[1]));
              // What this process holds of the window at once: name the limit rather than run out of memory.
              const double cells = window[2] * window[3];
              const double limit = o->map.asFloat ? 268435456.0 : 1073741824.0;
              if (cells > limit)
                throw UsageError("--window of " + formatReal(window[2]) + " x " + formatReal(window[3]) +
                                 " cells is more than the tool fetches at once (" +
                                 (o->map.asFloat ? "268435456 float cells, 1 GiB" : "1073741824 cells, 1 GiB") +
                                 "); fetch it in parts");
              o->map.window = window;
            }
            if (o->map.asFloat && o->map.png)
              throw UsageError("--float writes a PFM; it cannot be combined with --png");
            const int outputs = !o->map.out.empty() + !o->map.ros.empty() + o->map.info;
            if (outputs != 1)
              throw UsageError(outputs == 0 ? "give --out FILE, --ros NAME or --info"
                                            : "give only one of --out, --ros and --info");
            if (!o->map.ros.empty() && (o->map.asFloat || o->map.png))
              throw UsageError("--ros writes a PGM of three values; leave out --float and --png");
            return run(g, o->name, o->map);
          }};
}

} // namespace atlasmind::tools
