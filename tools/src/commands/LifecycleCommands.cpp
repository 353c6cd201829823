// `atlasmind activate`, `deactivate` and `reload`: one change of the component's
// lifecycle state each, waited for.
#include "Command.h"
#include "Remote.h"
#include "Target.h"
#include "ToolError.h"

#include <algorithm>
#include <iostream>

namespace atlasmind::tools {

namespace {

// Selects the branch taken in run(); the three commands share everything else.
enum class Lifecycle { activate, deactivate, reload };

// "still reading" once, for a load that takes a while.
void sayStillReading(const RemoteComponent& comp)
{
  std::cerr << "atlasmind: " << comp.name() << " is still reading its file...\n";
}

// What became of the load: one line, and the exit code.
int reportLoad(const RemoteComponent& comp, const LoadReport& report)
{
  if (report.loaded()) {
    std::cout << comp.name() << ": ACTIVE, " << report.summary() << "\n";
    return exitOk;
  }
  std::cerr << "atlasmind: " << comp.name() << ": ACTIVE, " << report.summary() << "\n";
  return exitFailure;
}

// Reads the state once and acts on it: activate and deactivate do nothing when the state is
// already the wanted one, while reload always goes through its cycle.
int run(const GlobalOptions& g, const std::string& name, Lifecycle what)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  const RTC::LifeCycleState before = comp.state();
  if (before == RTC::ERROR_STATE)
    throw ToolError(comp.name() + " is in the ERROR state; `atlasmind reset " + comp.name() +
                    "` brings it back to INACTIVE");
  // A large file may take a while to load.
  const double loadTimeout = std::max(g.timeout, 120.0);
  const auto slow = [&comp] { sayStillReading(comp); };
  switch (what) {
  case Lifecycle::activate: {
    // Must be read before activating. Its sequence number is the mark by which waitForLoadAfter
    // tells the new load from the previous one.
    const LoadReport last = readLoadReport(comp);
    if (before == RTC::ACTIVE_STATE) {
      std::cout << comp.name() << " is already ACTIVE"
                << (last.sequence > 0 ? " (last load: " + last.summary() + ")" : "") << "\n";
      // Nothing is loaded here, so the exit code repeats the result of the last load. Sequence 0
      // means no load has been reported, which does not count as a failure.
      return last.sequence == 0 || last.loaded() ? exitOk : exitFailure;
    }
    activateAndWait(comp);
    return reportLoad(comp, waitForLoadAfter(comp, last.sequence, loadTimeout, slow));
  }
  case Lifecycle::deactivate:
    if (before == RTC::INACTIVE_STATE) {
      std::cout << comp.name() << " is already INACTIVE\n";
      return exitOk;
    }
    deactivateAndWait(comp);
    // The state is asked for again, so the line shows what the component reports and not what was
    // requested.
    std::cout << comp.name() << ": " << stateName(comp.state()) << "\n";
    return exitOk;
  // Leaves the switch for the return below, which only reload reaches, since the other cases
  // return on their own.
  case Lifecycle::reload: break;
  }
  return reportLoad(comp, reloadAndWait(comp, loadTimeout, slow));
}

// Builds one subcommand for a lifecycle change. The component name starts as the default and is
// overwritten during parsing, so it is shared with the action rather than copied at this point.
Command lifecycleCommand(CLI::App& app, const char* verb, const char* description, Lifecycle what)
{
  auto name = std::make_shared<std::string>(defaultComponent);
  auto* sub = app.add_subcommand(verb, description);
  addComponentOption(sub, *name);
  return {sub, [name, what](const GlobalOptions& g) { return run(g, *name, what); }};
}

} // namespace

Command activateCommand(CLI::App& app)
{
  return lifecycleCommand(app, "activate", "activate the component: it reads its area-info file", Lifecycle::activate);
}

Command deactivateCommand(CLI::App& app)
{
  return lifecycleCommand(app, "deactivate", "deactivate the component", Lifecycle::deactivate);
}

Command reloadCommand(CLI::App& app)
{
  return lifecycleCommand(app, "reload", "deactivate, then activate again, so that the file is read anew",
                          Lifecycle::reload);
}

} // namespace atlasmind::tools
