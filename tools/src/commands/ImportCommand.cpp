// `atlasmind import`: an area-info file from a ROS map and an areas file.
#include "AreasDocument.h"
#include "Check.h"
#include "Command.h"
#include "RosImport.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Imports the map, adds the areas, writes the file, and then checks what was written. Problems in
// the areas are only reported: once the file is written the result is exitOk.
int run(const std::string& rosYaml, const std::string& areasFile, const std::string& out)
{
  std::vector<std::string> notes;
  Site site = importRosMap(rosYaml, notes);
  // Both inputs are read before the output is opened, because opening truncates it. An input that
  // cannot be read thus leaves an existing file as it was.
  if (!areasFile.empty()) site.areas = readAreasDocument(areasFile);
  std::ofstream file(out == "-" ? "/dev/stdout" : out, std::ios::binary);
  if (!file) throw ToolError("cannot write the area-info file " + out);
  writeSite(file, site);
  file.flush();
  // Writes are buffered, so a full disk may show only at the flush. Testing the stream after it
  // catches failures that the test at opening cannot see.
  if (!file) throw ToolError("cannot write the area-info file " + out);
  for (const auto& n : notes) std::cerr << "atlasmind import: " << n << '\n';
  (out == "-" ? std::cerr : std::cout) << "wrote " << out << ": " << site.map.mapconfig.width << " x "
                                       << site.map.mapconfig.height << " cells of "
                                       << formatReal(site.map.mapconfig.xScale) << ", " << site.areas.data.length()
                                       << " areas\n";
  // Tell about problems the component would meet, without failing the import.
  SiteReadReport report;
  std::ostringstream text;
  // The site is written to memory and read back, so the check sees the values as they come out of
  // the file format, not as they were imported.
  writeSite(text, site);
  const Site back = readSiteText(text.str(), report);
  const auto problems = checkSite(back, report);
  std::size_t errors = 0, warnings = 0;
  for (const auto& p : problems) ++(p.warning ? warnings : errors);
  // Warnings are mentioned only when there are no errors, since the check command named in the
  // message lists both.
  if (errors > 0)
    std::cerr << "atlasmind import: the areas have " << errors << " error(s); `atlasmind check " << out
              << "` lists them\n";
  else if (warnings > 0)
    std::cerr << "atlasmind import: " << warnings << " area(s) the component never counts in; `atlasmind check " << out
              << "` lists them\n";
  return exitOk;
}

} // namespace

// The options are held by a shared pointer because parsing fills them after this function has
// returned, and the action reads them later still.
Command importCommand(CLI::App& app)
{
  struct Options
  {
    std::string rosYaml, areasFile, out;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand(
    "import", "make an area-info file from a ROS map (YAML + PGM/PNG image) and an areas file (YAML or JSON)");
  sub->add_option("--ros", o->rosYaml, "map YAML with image, resolution, origin, negate, thresholds, mode")->required();
  sub->add_option("--areas", o->areasFile, "areas as YAML or JSON (see `atlasmind areas --json`)");
  sub->add_option("-o,--out", o->out, "area-info file to write")->required();
  return {sub, [o](const GlobalOptions&) { return run(o->rosYaml, o->areasFile, o->out); }};
}

} // namespace atlasmind::tools
