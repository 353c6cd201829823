// `atlasmind activate`, `deactivate` and `reload`: one change of the component's
// lifecycle state each, waited for.
#include "Command.h"
#include "LoadReport.h"
#include "Remote.h"
#include "Target.h"
#include "ToolError.h"

#include <algorithm>
#include <iostream>

namespace atlasmind::tools {

namespace {

enum class Lifecycle { activate, deactivate, reload };

// Runs one verb from start to finish: it notes the state and load number first, makes the change,
// and for activate and reload also waits for the load that follows. The exit code then tells how
// the load went, not just whether the component became ACTIVE.
int run(const GlobalOptions& g, const std::string& name, Lifecycle what)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  RTC::ExecutionContext_ptr ec = comp.context();
  RTC::RTObject_ptr rtc = comp.object();
  const RTC::LifeCycleState before = comp.state();

  auto deactivate = [&] {
    // RTC_OK is not taken as the end of the change: waitForState below holds the command until
    // INACTIVE is seen, which reload needs before it activates again.
    const auto rc = comp.call("deactivate_component", [&] { return ec->deactivate_component(rtc); });
    if (rc != RTC::RTC_OK)
      throw ToolError("deactivate_component on " + comp.name() + " returned " + returnCodeName(rc) + " (it was " +
                      stateName(comp.state()) + ")");
    comp.waitForState(RTC::INACTIVE_STATE, "deactivate_component");
  };
  auto activate = [&] {
    const auto rc = comp.call("activate_component", [&] { return ec->activate_component(rtc); });
    if (rc != RTC::RTC_OK)
      throw ToolError("activate_component on " + comp.name() + " returned " + returnCodeName(rc) + " (it was " +
                      stateName(comp.state()) + ")");
    comp.waitForState(RTC::ACTIVE_STATE, "activate_component");
  };

  // Tested before the switch, so all three verbs refuse a component in ERROR without touching it.
  if (before == RTC::ERROR_STATE)
    throw ToolError(comp.name() + " is in the ERROR state; `atlasmind reset " + comp.name() +
                    "` brings it back to INACTIVE");
  // Must be read before activating: waitForLoadAfter accepts only a higher number. With 4 here,
  // report 5 is the new load; read afterwards, it might already be 5 and the wait would run out.
  // Deactivate causes no load, so it skips the request.
  const std::uint64_t loadsBefore = what == Lifecycle::deactivate ? 0 : readLoadReport(comp).sequence;
  switch (what) {
  case Lifecycle::activate:
    if (before == RTC::ACTIVE_STATE) {
      const LoadReport last = readLoadReport(comp);
      std::cout << comp.name() << " is already ACTIVE"
                << (last.sequence > 0 ? " (last load: " + last.summary() + ")" : "") << "\n";
      // Nothing is reloaded here, so the exit code repeats the last outcome: a "partial" load
      // gives exitFailure, while sequence 0, no load reported, counts as success.
      return last.sequence == 0 || last.loaded() ? exitOk : exitFailure;
    }
    activate();
    break;
  case Lifecycle::deactivate:
    if (before == RTC::INACTIVE_STATE) {
      std::cout << comp.name() << " is already INACTIVE\n";
      return exitOk;
    }
    deactivate();
    break;
  case Lifecycle::reload:
    // From INACTIVE there is nothing to leave, so reload is then a plain activation.
    if (before == RTC::ACTIVE_STATE) deactivate();
    activate();
    break;
  }
  if (what == Lifecycle::deactivate) {
    std::cout << comp.name() << ": " << stateName(comp.state()) << "\n";
    return exitOk;
  }
  // The load this activation caused; a large file may take a while.
  const LoadReport report = waitForLoadAfter(comp, loadsBefore, std::max(g.timeout, 120.0));
  if (report.loaded()) {
    std::cout << comp.name() << ": ACTIVE, " << report.summary() << "\n";
    return exitOk;
  }
  // The component is ACTIVE even so, perhaps serving part of its file; only the exit code and the
  // stream differ from success.
  std::cerr << "atlasmind: " << comp.name() << ": ACTIVE, " << report.summary() << "\n";
  return exitFailure;
}

Command lifecycleCommand(CLI::App& app, const char* verb, const char* description, Lifecycle what)
{
  // Shared with the callback, because the option writes the name at parsing, after this function
  // has returned.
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
