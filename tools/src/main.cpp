// atlasmind: the users' command-line client of the Atlasmind component.
#include "AreasDocument.h"
#include "Check.h"
#include "Image.h"
#include "Links.h"
#include "Online.h"
#include "Render.h"
#include "RosImport.h"
#include "SiteFile.h"
#include "ToolError.h"
#include "Walk.h"
#include "WebServer.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iostream>
#include <thread>

using namespace atlasmind::tools;

namespace {

const char* const defaultName = "Atlasmind0";

Point parsePoint(const std::string& text)
{
  if (auto p = parsePosition(text)) return *p;
  throw UsageError("'" + text + "' is not a position: write x,y with two numbers (for example 1.5,-2)");
}

bool looksLikePoint(const std::string& text)
{
  return text.find(',') != std::string::npos;
}

// -ORB options go to the ORB, each with its value; the rest to the parser.
std::vector<std::string> takeOrbOptions(int& argc, char** argv)
{
  std::vector<std::string> orb;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("-ORB", 0) == 0 && i + 1 < argc) {
      orb.push_back(a);
      orb.push_back(argv[++i]);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return orb;
}

std::string defaultNaming()
{
  const char* env = std::getenv("ATLASMIND_NAMING");
  return env != nullptr && *env != '\0' ? env : "localhost:2809";
}

bool isSiteFile(const std::string& source)
{
  std::error_code ec;
  return std::filesystem::is_regular_file(source, ec);
}

Site loadSite(const GlobalOptions& g, const std::string& source, const char* command)
{
  if (isSiteFile(source)) {
    SiteReadReport report;
    Site site = readSiteFile(source, report);
    if (!report.problems.empty())
      std::cerr << "atlasmind " << command << ": " << source << " has " << report.problems.size()
                << " problem(s); `atlasmind check " << source << "` lists them. Using what could be read.\n";
    return site;
  }
  try {
    return fetchSite(g, source);
  } catch (const ToolError& e) {
    throw ToolError("no area-info file " + source + ", and as a component name: " + e.what());
  }
}

int renderCommand(const GlobalOptions& g, const std::string& source, const std::string& out,
                  const std::vector<std::string>& persons, int scale)
{
  RenderOptions options;
  options.scale = scale;
  for (const auto& p : persons) options.persons.push_back(parsePoint(p));
  const Site site = loadSite(g, source, "render");
  std::vector<std::string> notes;
  const Raster picture = renderSite(site, options, notes);
  writePng(out, picture);
  for (const auto& n : notes) std::cerr << "atlasmind render: " << n << '\n';
  std::cout << "wrote " << out << " (" << picture.width() << " x " << picture.height() << " pixels)\n";
  return exitOk;
}

int importCommand(const std::string& rosYaml, const std::string& areasFile, const std::string& out)
{
  std::vector<std::string> notes;
  Site site = importRosMap(rosYaml, notes);
  if (!areasFile.empty()) site.areas = readAreasDocument(areasFile);
  std::ofstream file(out, std::ios::binary);
  if (!file) throw ToolError("cannot write the area-info file " + out);
  writeSite(file, site);
  file.flush();
  if (!file) throw ToolError("cannot write the area-info file " + out);
  for (const auto& n : notes) std::cerr << "atlasmind import: " << n << '\n';
  std::cout << "wrote " << out << ": " << site.map.mapconfig.width << " x " << site.map.mapconfig.height
            << " cells of " << formatReal(site.map.mapconfig.xScale) << ", " << site.areas.data.length()
            << " areas\n";
  // Tell about problems the component would meet, without failing the import.
  SiteReadReport report;
  std::ostringstream text;
  writeSite(text, site);
  const Site back = readSiteText(text.str(), report);
  const auto problems = checkSite(back, report);
  if (!problems.empty())
    std::cerr << "atlasmind import: the areas have " << problems.size() << " problem(s); `atlasmind check " << out
              << "` lists them\n";
  return exitOk;
}

volatile std::sig_atomic_t walkStop = 0;

int walkCommand(const GlobalOptions& g, const std::string& source, const WalkOptions& options, long samples,
                double rate)
{
  const Site site = loadSite(g, source, "simulate-walk");
  Walk walk(site, options);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, [](int) { walkStop = 1; });
  std::signal(SIGTERM, [](int) { walkStop = 1; });
  const auto period = rate > 0 ? std::chrono::duration<double>(1.0 / rate) : std::chrono::duration<double>(0);
  auto due = std::chrono::steady_clock::now();
  for (long i = 0; (samples < 0 || i < samples) && !walkStop; ++i) {
    const std::string line = formatPositions(walk.next()) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0)
      break; // the reader has gone
    if (rate > 0) {
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(due);
    }
  }
  return exitOk;
}

} // namespace

int main(int argc, char** argv)
{
  GlobalOptions g;
  g.orbArgs = takeOrbOptions(argc, argv);
  g.naming = defaultNaming();

  CLI::App app{"atlasmind: inspect, drive and feed an Atlasmind component; check, import and draw area-info "
               "files.\nNAME is a component instance name (default Atlasmind0), looked up as "
               "<any host>.host_cxt/NAME.rtc in the naming service, or a full path such as "
               "myhost.host_cxt/Atlasmind0.rtc."};
  app.require_subcommand(1);
  app.fallthrough();
  app.footer(
    "ORB options: every -ORB<option> VALUE pair, anywhere on the line, goes to the ORB. The largest message\n"
    "the tool accepts (a map window reply, mostly) is 1 GiB, as in the component; -ORBgiopMaxMsgSize BYTES\n"
    "or ORBgiopMaxMsgSize=BYTES in the environment sets it (at least 8192).");
  app.add_option("-n,--naming", g.naming, "naming service as host:port (default $ATLASMIND_NAMING or localhost:2809)");
  app.add_option("--timeout", g.timeout, "seconds to wait for each remote call (default 10)")->check(CLI::PositiveNumber);

  std::string name = defaultName;

  auto* ls = app.add_subcommand("ls", "list the components bound in the naming service, with their states");

  bool hidden = false;
  auto* status = app.add_subcommand("status", "profile, ports and connections, configuration and execution context");
  status->add_option("NAME", name, "component (default Atlasmind0)");
  status->add_flag("-a,--all", hidden, "also show hidden configuration sets (__widget__ and the like)");

  auto* activate = app.add_subcommand("activate", "activate the component: it reads its area-info file");
  activate->add_option("NAME", name, "component (default Atlasmind0)");
  auto* deactivate = app.add_subcommand("deactivate", "deactivate the component");
  deactivate->add_option("NAME", name, "component (default Atlasmind0)");
  auto* reload = app.add_subcommand("reload", "deactivate, then activate again, so that the file is read anew");
  reload->add_option("NAME", name, "component (default Atlasmind0)");

  std::string param, value, setId;
  auto* set = app.add_subcommand("set", "set a configuration parameter, e.g. `set filename /data/site.dat`; "
                                        "the component uses it from its next activation");
  set->add_option("PARAM", param, "parameter name, e.g. filename")->required();
  set->add_option("VALUE", value, "new value")->required();
  set->add_option("NAME", name, "component (default Atlasmind0)");
  set->add_option("-s,--set", setId, "configuration set to change (default: the active set)");

  bool json = false;
  auto* areas = app.add_subcommand("areas", "the areas with their populations, corners and links");
  areas->add_option("NAME", name, "component (default Atlasmind0)");
  areas->add_flag("--json", json, "print JSON (the form `import --areas` reads)");

  double interval = 1.0;
  auto* watch = app.add_subcommand("watch", "show the area table, refreshed until Ctrl-C");
  watch->add_option("NAME", name, "component (default Atlasmind0)");
  watch->add_option("-i,--interval", interval, "seconds between refreshes (default 1)")->check(CLI::PositiveNumber);

  MapOptions mapOptions;
  std::vector<double> window;
  auto* map = app.add_subcommand("map", "fetch the grid map (or a window of it) and write it as PGM, PNG or PFM");
  map->footer(
    "Output: PGM (P5) or, with --png, an 8-bit grey PNG; the top row of the picture is the map's last row\n"
    "(y grows upwards). Occupancy 0 (free) is white 255, 100 (occupied) black 0, in between\n"
    "255 - 2.55 x value rounded; unknown cells (stored 255) and cells outside the map are grey 205, a value\n"
    "no occupancy gives. With --float, a PFM (\"Pf\", one channel, little endian, bottom row first) of the\n"
    "float map: occupancy 0..1, unknown 2.55, outside the map -1.\n"
    "Large maps are fetched in bands of rows, each reply about 1 MiB, with progress on standard error.");
  map->add_option("NAME", name, "component (default Atlasmind0)");
  map->add_option("--window", window, "x y width height: window corner in map coordinates, size in cells")
    ->expected(4);
  map->add_flag("--float", mapOptions.asFloat, "fetch float cells and write a PFM");
  map->add_flag("--png", mapOptions.png, "write PNG instead of PGM");
  map->add_option("-o,--out", mapOptions.out, "output file")->required();
  map->add_option("--band-cells", mapOptions.bandCells,
                  "cells per request for large maps (default: about 1 MiB per reply; lower it for peers whose ORB "
                  "keeps a small message limit)")
    ->check(CLI::PositiveNumber);

  PushOptions pushOptions;
  std::vector<std::string> pushArgs;
  auto* push = app.add_subcommand("push", "send person positions to the persons port, as a person tracker does");
  push->footer(
    "  atlasmind push [NAME] x,y [x,y ...]             one sample\n"
    "  atlasmind push [NAME] --from FILE|- [--rate HZ]  one sample per line: \"x,y x,y ...\";\n"
    "                                                   an empty line is a sample of zero persons,\n"
    "                                                   a line starting with # is skipped\n"
    "The tool connects a data output port of its own to persons (push, corba_cdr, flush) and\n"
    "disconnects at the end or on Ctrl-C.");
  push->add_option("ARGS", pushArgs, "[NAME] then positions x,y");
  push->add_option("-f,--from", pushOptions.from, "file of samples, one per line, or - for standard input");
  push->add_option("-r,--rate", pushOptions.rate, "samples per second with --from (default 10; 0: no pause)")
    ->check(CLI::NonNegativeNumber);
  push->add_option("--endian", pushOptions.endian,
                   "byte order to ask for (dataport.serializer.cdr.endian); default: the port's first choice")
    ->check(CLI::IsMember({"little", "big"}));

  std::string renderSource, renderOut;
  std::vector<std::string> renderPersons;
  int renderScale = 0;
  auto* render = app.add_subcommand("render", "draw a site (an area-info file or a component's) as PNG");
  render->footer(
    "The grid in grey (white free, black occupied), unknown cells tan, outside the grid pale blue;\n"
    "areas outlined in blue, or dashed red when the component never counts in them (not convex,\n"
    "fewer than three corners, or all corners on one line);\n"
    "border links green; id and population inside each area; persons as orange dots.\n"
    "SOURCE is an area-info file or, if no such file exists, a component name.");
  render->add_option("SOURCE", renderSource, "area-info file or component name")->required();
  render->add_option("-o,--out", renderOut, "PNG file to write")->required();
  render->add_option("--persons", renderPersons, "positions x,y to draw as dots")->expected(1, 1 << 20);
  render->add_option("--scale", renderScale, "pixels per grid cell (default: picture about 1200 pixels wide)")
    ->check(CLI::PositiveNumber);

  std::string rosYaml, areasFile, importOut;
  auto* import = app.add_subcommand(
    "import", "make an area-info file from a ROS map (YAML + PGM/PNG image) and an areas file (YAML or JSON)");
  import->add_option("--ros", rosYaml, "map YAML with image, resolution, origin, negate, thresholds, mode")
    ->required();
  import->add_option("--areas", areasFile, "areas as YAML or JSON (see `atlasmind areas --json`)");
  import->add_option("-o,--out", importOut, "area-info file to write")->required();

  std::string checkFile;
  auto* check = app.add_subcommand("check", "validate an area-info file; exit 0 when clean, 1 with problems");
  check->add_option("FILE", checkFile, "area-info file")->required();

  std::string linksFile, linksOut;
  double linksTolerance = defaultLinkTolerance;
  auto* links = app.add_subcommand("links", "rewrite the border links of an area-info file from its areas' edges");
  links->footer(
    "Where two areas share a piece of edge, each gets a link to the other whose border is that piece,\n"
    "running along its own edge; an area's links follow its edges in order. Edges count as shared\n"
    "when each one's ends lie within the tolerance of the other's line and they overlap by more\n"
    "than the tolerance, so areas that touch at a corner only are not linked. Every other value of\n"
    "the file as the component reads it (grid, ids, populations, corners) is kept. Without --out the file\n"
    "is replaced.");
  links->add_option("FILE", linksFile, "area-info file")->required();
  links->add_option("-t,--tolerance", linksTolerance, "distance within which edges count as shared (default 0.001)")
    ->check(CLI::NonNegativeNumber);
  links->add_option("-o,--out", linksOut, "file to write instead of FILE, or - for standard output");

  std::string walkSource;
  WalkOptions walkOptions;
  long walkSamples = -1;
  double walkRate = 0;
  auto* walk = app.add_subcommand(
    "simulate-walk", "print samples of persons walking through a site, one line \"x,y x,y ...\" each, for push");
  walk->add_option("SOURCE", walkSource, "area-info file or component name")->required();
  walk->add_option("-p,--persons", walkOptions.persons, "number of persons (default 6)")->check(CLI::NonNegativeNumber);
  walk->add_option("--samples", walkSamples, "number of samples (default: until stopped)");
  walk->add_option("--step", walkOptions.step, "distance walked per sample (default 1/60 of the site)");
  walk->add_option("--seed", walkOptions.seed, "random seed (default 1)");
  walk->add_option("-r,--rate", walkRate, "samples per second (default 0: as fast as they are read)")
    ->check(CLI::NonNegativeNumber);

  atlasmind::web::ServeOptions serveOptions;
  auto* serve = app.add_subcommand("serve", "serve a live view of the component to web browsers (tiles, areas, "
                                            "live populations, /metrics)");
  serve->footer(
    "The page shows the grid as tiles, the areas with their populations (live), a table, a chart and the\n"
    "component's state. JSON at /api/areas and /api/config, Prometheus text at /metrics, /healthz.\n"
    "Read-only: the server changes nothing in the component and reads no file after start-up.");
  serve->add_option("NAME", serveOptions.component, "component (default Atlasmind0)");
  serve->add_option("-l,--listen", serveOptions.listen,
                    "address and port to listen on (default 127.0.0.1:8080, this machine only; port 0 picks one; "
                    "0.0.0.0:PORT opens it to the network)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return exitUsage;
  }

  try {
    if (ls->parsed()) return lsCommand(g);
    if (status->parsed()) return statusCommand(g, name, hidden);
    if (activate->parsed()) return lifecycleCommand(g, name, Lifecycle::activate);
    if (deactivate->parsed()) return lifecycleCommand(g, name, Lifecycle::deactivate);
    if (reload->parsed()) return lifecycleCommand(g, name, Lifecycle::reload);
    if (set->parsed()) return setCommand(g, param, value, name, setId);
    if (areas->parsed()) return areasCommand(g, name, json);
    if (watch->parsed()) return watchCommand(g, name, interval);
    if (map->parsed()) {
      if (!window.empty()) {
        if (!(window[2] >= 1 && window[3] >= 1 && window[2] <= 4294967295.0 && window[3] <= 4294967295.0) ||
            window[2] != static_cast<double>(static_cast<unsigned long>(window[2])) ||
            window[3] != static_cast<double>(static_cast<unsigned long>(window[3])))
          throw UsageError("--window width and height must be whole numbers of cells of at least 1");
        mapOptions.window = window;
      }
      if (mapOptions.asFloat && mapOptions.png) throw UsageError("--float writes a PFM; it cannot be combined with --png");
      return mapCommand(g, name, mapOptions);
    }
    if (push->parsed()) {
      std::size_t first = 0;
      if (!pushArgs.empty() && !looksLikePoint(pushArgs[0])) name = pushArgs[first++];
      for (std::size_t i = first; i < pushArgs.size(); ++i) pushOptions.positions.push_back(parsePoint(pushArgs[i]));
      if (pushOptions.from.empty() && pushOptions.positions.empty())
        throw UsageError("give positions x,y ... or --from FILE (to send zero persons: echo | atlasmind push --from -)");
      if (!pushOptions.from.empty() && !pushOptions.positions.empty())
        throw UsageError("give positions or --from, not both");
      return pushCommand(g, name, pushOptions);
    }
    if (render->parsed()) return renderCommand(g, renderSource, renderOut, renderPersons, renderScale);
    if (import->parsed()) return importCommand(rosYaml, areasFile, importOut);
    if (check->parsed()) return runCheck(checkFile, std::cout);
    if (serve->parsed()) return atlasmind::web::serveCommand(g, serveOptions);
    if (links->parsed()) return runLinks(linksFile, linksTolerance, linksOut, linksOut == "-" ? std::cerr : std::cout);
    if (walk->parsed()) return walkCommand(g, walkSource, walkOptions, walkSamples, walkRate);
  } catch (const UsageError& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitUsage;
  } catch (const ToolError& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitFailure;
  } catch (const std::exception& e) {
    std::cerr << "atlasmind: " << e.what() << "\n";
    return exitFailure;
  }
  return exitUsage;
}
