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

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <iostream>
#include <optional>
#include <vector>

namespace atlasmind::tools {

namespace {

enum class Format { pgm, png, pfm };

// By the time run() sees these, runMapCommand() has settled png and asFloat from flags and
// extension together; with both false the picture is a PGM. Exactly one of out, ros and info is
// set.
struct MapOptions
{
  std::optional<std::vector<double>> window; // x y width height
  bool windowInCells = false;                // width and height in cells, not metres
  bool asFloat = false;                      // PFM of the float map
  bool png = false;
  std::string out;             // "-": standard output
  bool json = false;           // --info as JSON
  std::string ros;             // NAME of NAME.yaml + NAME.pgm
  bool info = false;           // the configuration only
  std::uint64_t bandCells = 0; // cells per request; 0: about 1 MiB per reply
};

nlohmann::json configJson(const std::string& source, const RTC::OGMapConfig& c)
{
  return {{"source", source},
          {"width", c.width},
          {"height", c.height},
          {"xScale", c.xScale},
          {"yScale", c.yScale},
          {"origin", {{"x", c.origin.position.x}, {"y", c.origin.position.y}, {"heading", c.origin.heading}}}};
}

int printConfig(const std::string& source, const RTC::OGMapConfig& c, bool json);

// What was written goes to standard error when the picture went to standard output.
std::ostream& reportStream(const MapOptions& options)
{
  return options.out == "-" ? std::cerr : std::cout;
}

std::string describeConfig(const std::string& title, const RTC::OGMapConfig& c)
{
  // The far edges are the origin plus count times cell size: 400 cells of 0.05 from x -10 reach x
  // 10.
  const double x1 = c.origin.position.x + c.width * c.xScale, y1 = c.origin.position.y + c.height * c.yScale;
  return title + ": " + std::to_string(c.width) + " x " + std::to_string(c.height) + " cells of " +
         formatReal(c.xScale) + " x " + formatReal(c.yScale) + ", origin (" + formatReal(c.origin.position.x) + ", " +
         formatReal(c.origin.position.y) + "), covering x " + formatReal(c.origin.position.x) + " to " +
         formatReal(x1) + ", y " + formatReal(c.origin.position.y) + " to " + formatReal(y1) + "\n";
}

int printConfig(const std::string& source, const RTC::OGMapConfig& c, bool json)
{
  if (json)
    std::cout << configJson(source, c).dump(2) << '\n';
  else
    std::cout << describeConfig(source, c);
  return exitOk;
}

// Picture rows run top-down; map rows run up from the origin.
std::vector<std::uint8_t> greyPicture(const std::vector<std::uint8_t>& cells, std::size_t width, std::size_t height)
{
  // Needs at least width x height cells, row by row. With a height of 3, map row 0 lands in
  // picture row 2 and map row 2 in picture row 0. Values above 100 are no occupancy and become
  // 205, which by the formula in the help text lies unused between 207 (value 19) and 204 (value
  // 20).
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
  // asFloat is also set by a .pfm extension, so such an --out name is refused here even without
  // the flag. Both refusals come before the file is loaded.
  if (options.asFloat) throw UsageError("--float needs a component (its float map service)");
  const Site site = loadSite(g, file, "map");
  const auto& c = site.map.mapconfig;
  // The configuration alone is wanted here, so it is printed even when the number of cells does
  // not match it.
  if (options.info) return printConfig(file == "-" ? "<stdin>" : file, c, options.json);
  if (!options.ros.empty()) return writeRos(site.map, options.ros);
  // The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32. The separate test
  // for zero cells catches an empty map, whose 0 x 0 would otherwise agree with its length. Past
  // this point greyPicture() can index every row.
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
  reportStream(options) << "wrote " << options.out << ": " << c.width << " x " << c.height << " cells from ("
                        << formatReal(c.origin.position.x) << ", " << formatReal(c.origin.position.y) << "), cell size "
                        << formatReal(c.xScale) << " x " << formatReal(c.yScale) << "\n";
  return exitOk;
}

// Cells along one axis for `size` metres of `scale` each: whole cells that
// cover it, at least one.
double cellsFor(double size, double scale)
{
  // A size of 1 at a scale of 0.3 gives 3.33 and so 4 cells. The small subtraction keeps a
  // quotient that rounding left a hair above 3 from becoming 4; the lower bound of 1 covers sizes
  // so small that the subtraction would bring the result to 0.
  return std::max(1.0, std::ceil(size / scale - 1e-9));
}

// Says so when the window covers no cell of the map: every cell comes back
// as outside the map.
void warnIfOffTheMap(double x, double y, CORBA::ULong width, CORBA::ULong height, const RTC::OGMapConfig& c)
{
  const double x0 = c.origin.position.x, y0 = c.origin.position.y;
  const double x1 = x0 + c.width * c.xScale, y1 = y0 + c.height * c.yScale;
  // The window's far corner follows from its whole cells, so it can lie beyond the metres asked
  // for. Touching edges count as off the map: with a map covering x 0 to 20, a window starting at
  // x 20 shares no cell with it. This only warns; the fetch goes on.
  const double wx = x + width * c.xScale, wy = y + height * c.yScale;
  if (wx <= x0 || x >= x1 || wy <= y0 || y >= y1)
    std::cerr << "atlasmind map: warning: the window from (" << formatReal(x) << ", " << formatReal(y) << ") to ("
              << formatReal(wx) << ", " << formatReal(wy) << ") lies wholly off the map (x " << formatReal(x0) << " to "
              << formatReal(x1) << ", y " << formatReal(y0) << " to " << formatReal(y1)
              << "): every cell is outside it\n";
}

int run(const GlobalOptions& g, const std::string& name, const MapOptions& options)
{
  // The order decides what a name means: a site file is read directly, a name that merely looks
  // like a file is reported as one that cannot be opened, and the rest are taken as component
  // names. Without the second test a mistyped file name would be searched for as a component.
  if (isSiteFile(name)) return runOnFile(g, name, options);
  if (looksLikeFileName(name))
    throw ToolError("cannot open the area-info file " + name + ": No such file or directory");
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  MapClient map(orb, comp);
  // Read once; the default window, the conversion from metres and the reports below all use this
  // copy.
  const RTC::OGMapConfig c = map.config();
  // Comes before the test for an empty map, so that a component with 0 x 0 cells can still be
  // asked for its configuration.
  if (options.info) return printConfig(comp.name(), c, options.json);
  if (!options.ros.empty() && options.window) throw UsageError("--ros writes the whole map; leave out --window");
  // Without --window the request is the whole map, from its origin.
  double x = c.origin.position.x, y = c.origin.position.y;
  CORBA::ULong width = c.width, height = c.height;
  if (options.window) {
    const auto& w = *options.window;
    x = w[0];
    y = w[1];
    // With --cells, checkWindow() has made sure that the numbers are whole and fit 32 bits. Metres
    // can only be turned into cells here, where the cell size is known: a width of 1 at an xScale
    // of 0.3 asks for 4 cells.
    width = static_cast<CORBA::ULong>(options.windowInCells ? w[2] : cellsFor(w[2], c.xScale));
    height = static_cast<CORBA::ULong>(options.windowInCells ? w[3] : cellsFor(w[3], c.yScale));
    warnIfOffTheMap(x, y, width, height, c);
  } else if (width == 0 || height == 0) {
    throw ToolError(comp.name() + " holds no map (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                    " cells): is it active, and can it open its area-info file? (`atlasmind status " + comp.name() +
                    "` shows filename)");
  }
  // Progress for maps that take more than one request.
  const std::uint64_t band = options.bandCells > 0 ? options.bandCells : defaultBandCells(options.asFloat);
  // The band size worked out here only decides whether progress is shown; the fetches get the
  // option as given, where 0 stands for the default. The product is widened first so that a large
  // map does not wrap around and pass for a small one.
  const bool large = static_cast<std::uint64_t>(width) * height > band;
  // Progress goes to standard error, so that is the stream tested: a terminal gets one line that
  // is redrawn, anything else a single notice.
  const bool terminal = ::isatty(2) != 0;
  if (large && !terminal) std::cerr << "atlasmind map: fetching " << width << " x " << height << " cells in bands\n";
  auto progress = [&](CORBA::ULong rows) {
    // The carriage return redraws the same line, and the newline comes only with the last row: 150
    // of 300 rows shows 50% and stays on the line, 300 of 300 ends it.
    if (large && terminal)
      std::cerr << "\ratlasmind map: " << rows << " of " << height << " rows ("
                << static_cast<int>(100.0 * rows / height) << "%)" << (rows == height ? "\n" : "") << std::flush;
  };
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (!options.ros.empty()) {
    // The writer takes a map structure, as a site file holds one, so the fetched bytes are put
    // into one together with the configuration. The two agree because --window was refused with
    // --ros, which leaves width and height as the map's own.
    ZADU::TimedAbsoluteOGMapData whole{};
    whole.mapconfig = c;
    const auto cells = map.bytes(x, y, width, height, progress, options.bandCells);
    whole.cells.length(static_cast<CORBA::ULong>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) whole.cells[static_cast<CORBA::ULong>(i)] = cells[i];
    return writeRos(whole, options.ros);
  }
  // Float cells are passed on unflipped: map rows run up from the origin, and PFM stores its
  // bottom row first. Only the grey formats go through greyPicture().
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
  reportStream(options) << "wrote " << options.out << ": " << width << " x " << height << " cells from ("
                        << formatReal(x) << ", " << formatReal(y) << "), cell size " << formatReal(c.xScale) << " x "
                        << formatReal(c.yScale) << "\n";
  return exitOk;
}

} // namespace

namespace {

// What the parser fills in. The window stays a plain vector here, empty when the option was not
// given, and reaches map.window only after checkWindow() has accepted it.
struct MapCommandOptions
{
  std::string name = defaultComponent;
  MapOptions map;
  std::vector<double> window;
  bool pgm = false, pfm = false;
};

// The format an extension names, if any.
bool formatOfExtension(const std::string& ext, Format& format)
{
  // Expects the extension in lower case with its dot. An unknown one leaves format as it was, so
  // the caller's preset stands.
  const std::pair<const char*, Format> known[] = {{".png", Format::png}, {".pgm", Format::pgm}, {".pfm", Format::pfm}};
  for (const auto& [name, f] : known)
    if (ext == name) format = f;
  return ext == ".png" || ext == ".pgm" || ext == ".pfm";
}

// The picture's format: a flag says it, else the extension of --out, else PGM.
Format pictureFormat(const MapCommandOptions& o)
{
  const bool pfm = o.pfm || o.map.asFloat;
  // The flags add up as integers, so any two of them make more than 1.
  if (o.map.png + o.pgm + pfm > 1) throw UsageError("give one of --png, --pgm and --pfm (--float)");
  const bool flagged = o.map.png || o.pgm || pfm;
  // Means something only when flagged is true; with no flag it falls through to PGM, and the
  // extension decides instead.
  const Format flag = o.map.png ? Format::png : pfm ? Format::pfm : Format::pgm;
  // Lower-casing makes map.PNG count as .png. The name - has no extension, so standard output gets
  // a PGM unless a flag says otherwise.
  std::string ext = std::filesystem::path(o.map.out).extension().string();
  for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Format named = Format::pgm;
  const bool hasName = formatOfExtension(ext, named);
  // Only a known extension can disagree: map.png with --pgm is refused, while map.out with --png
  // is written as PNG.
  if (flagged && hasName && flag != named)
    throw UsageError("--out " + o.map.out + " names a " + ext.substr(1) +
                     " file, but a flag asks for another format; give the one the name says, or another name");
  return flagged ? flag : named;
}

// Indexes four values without looking at the length, which the option's expected(4) provides.
void checkWindow(const std::vector<double>& window, bool inCells, bool asFloat)
{
  if (!std::isfinite(window[0]) || !std::isfinite(window[1]))
    throw UsageError("--window x and y must be finite numbers, not " + formatReal(window[0]) + " and " +
                     formatReal(window[1]));
  // Sizes in metres are only tested for being positive and finite, since the number of cells
  // depends on the map's cell size, not known yet. Writing the test as a negated conjunction makes
  // NaN fail it as well.
  if (!inCells) {
    if (!(window[2] > 0 && window[3] > 0 && std::isfinite(window[2]) && std::isfinite(window[3])))
      throw UsageError("--window width and height must be sizes in metres greater than 0 (--cells: in cells)");
    return;
  }
  // The range test has to come first: it stops NaN and values too large before the casts, which
  // are undefined for them. The casts then find fractions, as 2.5 becomes 2 and no longer equals
  // itself.
  if (!(window[2] >= 1 && window[3] >= 1 && window[2] <= 4294967295.0 && window[3] <= 4294967295.0) ||
      window[2] != static_cast<double>(static_cast<unsigned long>(window[2])) ||
      window[3] != static_cast<double>(static_cast<unsigned long>(window[3])))
    throw UsageError("--window width and height must be whole numbers of cells of at least 1 with --cells");
  // What this process holds of the window at once: name the limit rather than run out of memory.
  const double cells = window[2] * window[3];
  // Both limits are 1 GiB, at four bytes a float cell and one byte a plain cell. A window of 20000
  // x 20000 is 400 million cells, which passes as bytes and is refused as floats. The product is a
  // double, so it cannot wrap.
  const double limit = asFloat ? 268435456.0 : 1073741824.0;
  if (cells > limit)
    throw UsageError("--window of " + formatReal(window[2]) + " x " + formatReal(window[3]) +
                     " cells is more than the tool fetches at once (" +
                     (asFloat ? "268435456 float cells, 1 GiB" : "1073741824 cells, 1 GiB") + "); fetch it in parts");
}

int runMapCommand(const GlobalOptions& g, MapCommandOptions& o)
{
  // Counts how many of the three outputs were asked for; exactly one must be.
  const int outputs = !o.map.out.empty() + !o.map.ros.empty() + o.map.info;
  if (outputs != 1)
    throw UsageError(outputs == 0 ? "give --out FILE, --ros NAME or --info"
                                  : "give only one of --out, --ros and --info");
  if (o.map.json && !o.map.info) throw UsageError("--json goes with --info");
  if (!o.map.ros.empty() && (o.map.asFloat || o.map.png || o.pgm || o.pfm))
    throw UsageError("--ros writes a PGM of three values; leave out --float, --png, --pgm and --pfm");
  if (!o.map.out.empty()) {
    // From here on png and asFloat tell the format, whether a flag or the extension chose it. This
    // has to precede checkWindow(), whose limit depends on asFloat.
    const Format format = pictureFormat(o);
    o.map.png = format == Format::png;
    o.map.asFloat = format == Format::pfm;
  }
  if (!o.window.empty()) {
    checkWindow(o.window, o.map.windowInCells, o.map.asFloat);
    o.map.window = o.window;
  }
  return run(g, o.name, o.map);
}

} // namespace

Command mapCommand(CLI::App& app)
{
  // The options are bound by reference and filled when the command line is parsed, after this
  // function has returned; the callback's copy of the pointer keeps them alive until it runs.
  auto o = std::make_shared<MapCommandOptions>();
  auto* sub = app.add_subcommand(
    "map", "the grid map (or a window of it) as PGM, PNG or PFM, as a ROS map, or its configuration");
  sub->footer("Output: the format --out's extension names (.pgm, .png, .pfm; PGM otherwise), or the one --pgm, --png\n"
              "or --pfm says (a flag and an extension that disagree are refused); --out - writes to standard output.\n"
              "PGM (P5) or an 8-bit grey PNG: the top row of the picture is the map's last row\n"
              "(y grows upwards). Occupancy 0 (free) is white 255, 100 (occupied) black 0, in between\n"
              "255 - 2.55 x value rounded; unknown cells (stored 255) and cells outside the map are grey 205, a value\n"
              "no occupancy gives. PFM (\"Pf\", one channel, little endian, bottom row first) of the\n"
              "float map: occupancy 0..1, unknown 2.55, outside the map -1.\n"
              "--window X Y W H: the window from the corner (X, Y) over W x H metres, the cells that cover it\n"
              "(--cells: W x H cells); a window wholly off the map gets a warning.\n"
              "Large maps are fetched in bands of rows, each reply about 1 MiB, with progress on standard error.\n"
              "With --ros NAME: NAME.yaml and NAME.pgm as ROS map servers load them (trinary: free 254, occupied 0,\n"
              "unknown 205; occupied_thresh 0.65, free_thresh 0.196), so `import --ros NAME.yaml` reads them back.\n"
              "SOURCE is a component or an area-info file (no --window or PFM for a file).");
  sub->add_option("SOURCE", o->name, "component (default Atlasmind0) or area-info file");
  sub->add_option("--window", o->window, "x y width height: corner and size in map units (metres)")->expected(4);
  sub->add_flag("--cells", o->map.windowInCells, "--window's width and height are in cells");
  sub->add_flag("--float,--pfm", o->map.asFloat, "fetch float cells and write a PFM");
  sub->add_flag("--png", o->map.png, "write PNG");
  sub->add_flag("--pgm", o->pgm, "write PGM");
  sub->add_option("-o,--out", o->map.out, "picture file to write, or - for standard output");
  sub->add_option("--ros", o->map.ros, "write NAME.yaml and NAME.pgm, a map in the ROS map-server layout");
  sub->add_flag("--info", o->map.info, "print the configuration only: size, cell size, origin");
  sub->add_flag("--json", o->map.json, "with --info: as JSON");
  sub
    ->add_option("--band-cells", o->map.bandCells,
                 "cells per request for large maps (default: about 1 MiB per reply; lower it for peers whose ORB "
                 "keeps a small message limit)")
    ->check(wholeNumber(1, 1L << 30));
  return {sub, [o](const GlobalOptions& g) { return runMapCommand(g, *o); }};
}

} // namespace atlasmind::tools
