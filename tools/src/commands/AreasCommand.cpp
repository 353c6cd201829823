// `atlasmind areas`: the areas with their populations, corners and links.
#include "AreaReport.h"
#include "AreasDocument.h"
#include "Command.h"
#include "Convexity.h"
#include "Remote.h"
#include "SiteSource.h"
#include "Target.h"
#include "ToolError.h"

#include <iomanip>
#include <iostream>
#include <sstream>

namespace atlasmind::tools {

namespace {

// Builds one row per area, adds up the populations for the heading and leaves the layout to
// areaReport. fromFile drops the time stamp and selects the hint for an empty list.
std::string areaTable(const std::string& title, const VORN::TimedAreaInfo& info, bool fromFile)
{
  long persons = 0;
  std::vector<std::vector<std::string>> rows{{"ID", "POP", "COUNTS", "CORNERS", "LINKS"}};
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const auto& a = info.data[i];
    persons += a.population;
    std::string corners, links;
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) corners += (j ? " " : "") + point(a.vertexes[j]);
    for (CORBA::ULong k = 0; k < a.links.length(); ++k)
      links += (k ? ", " : "") + std::to_string(a.links[k].id) + " via " + point(a.links[k].boder.p1) + "-" +
               point(a.links[k].boder.p2);
    const AreaShape shape = areaShape(a);
    // Where the shape does not count, the note from shapeNote gives the reason in brackets. Empty
    // lists show "-" so that the column is not blank.
    rows.push_back({std::to_string(a.id), std::to_string(a.population),
                    shape == AreaShape::counts ? "yes" : std::string("no (") + shapeNote(shape) + ")",
                    corners.empty() ? "-" : corners, links.empty() ? "-" : links});
  }
  std::ostringstream stamp;
  // The nanoseconds are padded to nine digits to read as a fraction: 12 s and 5000000 ns give
  // 12.005000000, not 12.5000000.
  if (!fromFile) stamp << ", time stamp " << info.tm.sec << "." << std::setw(9) << std::setfill('0') << info.tm.nsec;
  return areaReport(title, info, persons, stamp.str(), rows,
                    fromFile ? "(no areas in the file)"
                             : "(no areas: is the component active, and can it open its area-info file?)");
}

int run(const GlobalOptions& g, const std::string& name, bool json)
{
  // The _var owns the structure and frees it on return. It is declared outside the branches
  // because the output below needs it after the Orb and the client are gone.
  VORN::TimedAreaInfo_var info;
  std::string title;
  const bool fromFile = isSiteFile(name);
  if (fromFile) {
    info = new VORN::TimedAreaInfo(loadSite(g, name, "areas").areas);
    title = name == "-" ? "<stdin>" : name;
  } else {
    Orb orb(orbOptions(g));
    RemoteComponent comp = findComponent(orb, g, name);
    AreaClient areas(orb, comp);
    info = areas.get();
    title = comp.name();
  }
  if (json) {
    std::cout << areasToJson(info.in()).dump(2) << "\n";
  } else {
    std::cout << areaTable(title, info.in(), fromFile);
  }
  return exitOk;
}

} // namespace

Command areasCommand(CLI::App& app)
{
  struct Options
  {
    std::string name = defaultComponent;
    bool json = false;
  };
  // Shared because the options are bound to these fields and parsed only after this function
  // returns; the callback's copy of the pointer keeps them alive until the command runs.
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("areas", "the areas with their populations, corners and links");
  sub->add_option("SOURCE", o->name, "component (default Atlasmind0) or area-info file");
  sub->add_flag("--json", o->json, "print JSON (the form `import --areas` reads)");
  return {sub, [o](const GlobalOptions& g) { return run(g, o->name, o->json); }};
}

} // namespace atlasmind::tools
