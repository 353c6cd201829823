// `atlasmind render`: a site (an area-info file or a component's) as PNG.
#include "Command.h"
#include "OptionChecks.h"
#include "Image.h"
#include "Render.h"
#include "SiteSource.h"
#include "ToolError.h"

#include <iostream>

namespace atlasmind::tools {

namespace {

// Draws a site with optional persons and writes it as a PNG. The options and positions are
// gathered first, then loadSite supplies the site, renderSite turns it into a raster and fills a
// list of notes, and writePng stores the raster. Notes go to standard error after the write; the
// closing line moves there too when the output is "-", which keeps it off standard output.
int run(const GlobalOptions& g, const std::string& source, const std::string& out,
        const std::vector<std::string>& persons, int scale)
{
  RenderOptions options;
  options.scale = scale;
  options.source = source;
  for (const auto& p : persons) options.persons.push_back(parsePoint(p));
  const Site site = loadSite(g, source, "render");
  std::vector<std::string> notes;
  const Raster picture = renderSite(site, options, notes);
  // The picture is used after this call, so a Raster must not depend on anything the caches hold.
  releaseRenderCaches();
  writePng(out, picture);
  for (const auto& n : notes) std::cerr << "atlasmind render: " << n << '\n';
  (out == "-" ? std::cerr : std::cout) << "wrote " << out << " (" << picture.width() << " x " << picture.height()
                                       << " pixels)\n";
  return exitOk;
}

} // namespace

Command renderCommand(CLI::App& app)
{
  struct Options
  {
    std::string source, out;
    std::vector<std::string> persons;
    // The option accepts 1 to 1000, so zero can only mean that no scale was given.
    int scale = 0;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("render", "draw a site (an area-info file or a component's) as PNG");
  sub->footer("The grid in grey (white free, black occupied), unknown cells tan, outside the grid pale blue;\n"
              "areas outlined in blue, or dashed red when the component never counts in them (not convex,\n"
              "fewer than three corners, or all corners on one line);\n"
              "border links green; id and population inside each area, areas filled by population;\n"
              "persons as orange dots under the labels. With --persons the populations are counted from the\n"
              "persons drawn (the first counting area that holds a person takes it); persons beyond the site\n"
              "are rings on the picture's edge. Title (source, time), legend and scale bar around the map.\n"
              "SOURCE is an area-info file or, if no such file exists, a component name.");
  sub->add_option("SOURCE", o->source, "area-info file or component name")->required();
  sub->add_option("-o,--out", o->out, "PNG file to write")->required();
  // One --persons takes from 1 to 1048576 positions in a row.
  sub->add_option("--persons", o->persons, "positions x,y to draw as dots")->expected(1, 1 << 20);
  sub->add_option("--scale", o->scale, "pixels per grid cell (default: picture about 1200 pixels wide)")
    ->check(wholeNumber(1, 1000));
  return {sub, [o](const GlobalOptions& g) { return run(g, o->source, o->out, o->persons, o->scale); }};
}

} // namespace atlasmind::tools
