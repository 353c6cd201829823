// `atlasmind watch`: the area table, refreshed until Ctrl-C.
#include "AreaReport.h"
#include "Command.h"
#include "OptionChecks.h"
#include "Convexity.h"
#include "Remote.h"
#include "SiteFile.h"
#include <client/StopSignals.h>
#include "Target.h"
#include "ToolError.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>

namespace atlasmind::tools {

namespace {

// The watch's table: one short line per area with a bar of its persons.
std::string compactAreaTable(const RemoteComponent& component, const VORN::TimedAreaInfo& info)
{
  long persons = 0;
  std::vector<std::vector<std::string>> rows{{"ID", "POP", "", "NEIGHBOURS"}};
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const auto& a = info.data[i];
    // The total is summed over all areas, also those whose bar is replaced by a note.
    persons += a.population;
    std::string neighbours;
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) neighbours += (k ? ", " : "") + std::to_string(a.links[k].id);
    const AreaShape shape = areaShape(a);
    // The bar stops at 40 signs, while the POP column keeps the real number: a population of 57
    // draws 40. Clamping before the cast also matters for negative values: -1 draws nothing, where
    // a direct cast would ask for an enormous string.
    const std::string bar = shape == AreaShape::counts
                              ? std::string(static_cast<std::size_t>(std::clamp(a.population, 0, 40)), '#')
                              : std::string("(") + shapeNote(shape) + ": never counts)";
    rows.push_back({std::to_string(a.id), std::to_string(a.population), bar, neighbours.empty() ? "-" : neighbours});
  }
  return areaReport(component, info, persons, "", rows);
}

int run(const GlobalOptions& g, const std::string& name, double interval)
{
  // Comes before connecting, so a stop asked for during the start is noted and the loop ends
  // before its first frame.
  catchStopSignals();
  Orb orb(orbOptions(g));
  const bool terminal = ::isatty(1) != 0;
  // Parsed once and outside the loop's try: a malformed name ends the command at once instead of
  // being retried for ever.
  const Target target = parseTarget(g, name);
  if (!target.port.empty()) throw UsageError("'" + name + "' names a port; watch takes a component");
  std::unique_ptr<RemoteComponent> comp;
  // Declared after comp because it is built on *comp: it is destroyed first, and the failure
  // branch below resets the two in the same order.
  std::unique_ptr<AreaClient> areas;
  while (!stopRequested()) {
    std::string frame;
    try {
      // The connection is kept from frame to frame. Only a failure empties both pointers, and the
      // next round then looks the component up again, which finds one that has been restarted.
      if (!areas) {
        comp = std::make_unique<RemoteComponent>(findComponent(orb, target));
        areas = std::make_unique<AreaClient>(orb, *comp);
      }
      VORN::TimedAreaInfo_var info = areas->get();
      frame = compactAreaTable(*comp, info.in());
    } catch (const ToolError& e) {
      // The component may be restarting: say so and try again next time.
      frame = std::string("atlasmind watch: ") + e.what() + "\n(retrying every " + formatReal(interval) + " s)\n";
      try {
        areas.reset();
      } catch (...) {
      }
      comp.reset();
    }
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char clock[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
    // On a terminal the cursor goes home and the screen is cleared, so each frame replaces the
    // last. In a pipe or file the frames follow each other, parted by a blank line.
    if (terminal) std::cout << "\x1b[H\x1b[2J";
    std::cout << "atlasmind watch " << target.name << " at " << target.naming << ", " << clock << " (Ctrl-C ends)\n"
              << frame << (terminal ? "" : "\n") << std::flush;
    // Runs after a failed round too, so retries keep the same pace as refreshes.
    pauseFor(interval);
  }
  return exitOk;
}

} // namespace

Command watchCommand(CLI::App& app)
{
  struct Options
  {
    std::string name = defaultComponent;
    double interval = 1.0;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("watch", "show the area table, refreshed until Ctrl-C");
  addComponentOption(sub, o->name);
  sub->add_option("-i,--interval", o->interval, "seconds between refreshes (default 1)")->check(positiveNumber(86400));
  return {sub, [o](const GlobalOptions& g) { return run(g, o->name, o->interval); }};
}

} // namespace atlasmind::tools
