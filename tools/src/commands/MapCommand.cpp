// `atlasmind map`: the grid map, or a window of it, as PGM, PNG or PFM.
#include "Command.h"
#include "Image.h"
#include "Remote.h"
#include "Target.h"
#include "Render.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <unistd.h>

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
  std::uint64_t bandCells = 0; // cells per request; 0: about 1 MiB per reply
};

int run(const GlobalOptions& g, const std::string& name, const MapOptions& options)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  MapClient map(orb, comp);
  const RTC::OGMapConfig c = map.config();
  double x = c.origin.position.x, y = c.origin.position.y;
  CORBA::ULong width = c.width, height = c.height;
  if (options.window) {
    x = (*options.window)[0];
    y = (*options.window)[1];
    width = static_cast<CORBA::ULong>((*options.window)[2]);
    height = static_cast<CORBA::ULong>((*options.window)[3]);
  } else if (width == 0 || height == 0) {
    throw ToolError(comp.name() + " holds no map (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                    " cells): is it active, and can it open its area-info file? (`atlasmind status " +
                    comp.name() + "` shows filename)");
  }
  // Progress for maps that take more than one request.
  const std::uint64_t band = options.bandCells > 0 ? options.bandCells : defaultBandCells(options.asFloat);
  const bool large = static_cast<std::uint64_t>(width) * height > band;
  const bool terminal = ::isatty(2) != 0;
  if (large && !terminal)
    std::cerr << "atlasmind map: fetching " << width << " x " << height << " cells in bands\n";
  auto progress = [&](CORBA::ULong rows) {
    if (large && terminal)
      std::cerr << "\ratlasmind map: " << rows << " of " << height << " rows ("
                << static_cast<int>(100.0 * rows / height) << "%)" << (rows == height ? "\n" : "") << std::flush;
  };
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (options.asFloat) {
    const auto cells = map.floats(x, y, width, height, progress, options.bandCells);
    writePfm(options.out, w, h, cells);
  } else {
    const auto cells = map.bytes(x, y, width, height, progress, options.bandCells);
    std::vector<std::uint8_t> grey(cells.size());
    // Picture rows run top-down; map rows run up from the origin.
    for (std::size_t r = 0; r < height; ++r)
      for (std::size_t k = 0; k < width; ++k) {
        const std::uint8_t v = cells[r * width + k];
        grey[(height - 1 - r) * width + k] = v <= 100 ? occupancyGrey(v) : 205;
      }
    if (options.png) writePngGrey(options.out, w, h, grey);
    else writePgm(options.out, w, h, grey);
  }
  std::cout << "wrote " << options.out << ": " << width << " x " << height << " cells from (" << formatReal(x)
            << ", " << formatReal(y) << "), cell size " << formatReal(c.xScale) << " x " << formatReal(c.yScale)
            << "\n";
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
  auto* sub = app.add_subcommand("map", "fetch the grid map (or a window of it) and write it as PGM, PNG or PFM");
  sub->footer(
    "Output: PGM (P5) or, with --png, an 8-bit grey PNG; the top row of the picture is the map's last row\n"
    "(y grows upwards). Occupancy 0 (free) is white 255, 100 (occupied) black 0, in between\n"
    "255 - 2.55 x value rounded; unknown cells (stored 255) and cells outside the map are grey 205, a value\n"
    "no occupancy gives. With --float, a PFM (\"Pf\", one channel, little endian, bottom row first) of the\n"
    "float map: occupancy 0..1, unknown 2.55, outside the map -1.\n"
    "Large maps are fetched in bands of rows, each reply about 1 MiB, with progress on standard error.");
  addComponentOption(sub, o->name);
  sub->add_option("--window", o->window, "x y width height: window corner in map coordinates, size in cells")
    ->expected(4);
  sub->add_flag("--float", o->map.asFloat, "fetch float cells and write a PFM");
  sub->add_flag("--png", o->map.png, "write PNG instead of PGM");
  sub->add_option("-o,--out", o->map.out, "output file")->required();
  sub->add_option("--band-cells", o->map.bandCells,
                  "cells per request for large maps (default: about 1 MiB per reply; lower it for peers whose ORB "
                  "keeps a small message limit)")
    ->check(CLI::PositiveNumber);
  return {sub, [o](const GlobalOptions& g) {
            const auto& window = o->window;
            if (!window.empty()) {
              if (!(window[2] >= 1 && window[3] >= 1 && window[2] <= 4294967295.0 && window[3] <= 4294967295.0) ||
                  window[2] != static_cast<double>(static_cast<unsigned long>(window[2])) ||
                  window[3] != static_cast<double>(static_cast<unsigned long>(window[3])))
                throw UsageError("--window width and height must be whole numbers of cells of at least 1");
              o->map.window = window;
            }
            if (o->map.asFloat && o->map.png)
              throw UsageError("--float writes a PFM; it cannot be combined with --png");
            return run(g, o->name, o->map);
          }};
}

} // namespace atlasmind::tools
