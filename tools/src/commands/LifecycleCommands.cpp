// `atlasmind activate`, `deactivate` and `reload`: one change of the component's
// lifecycle state each, waited for.
#include "Command.h"
#include "Remote.h"
#include "ToolError.h"

#include <iostream>

namespace atlasmind::tools {

namespace {

enum class Lifecycle { activate, deactivate, reload };

int run(const GlobalOptions& g, const std::string& name, Lifecycle what)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  RTC::ExecutionContext_ptr ec = comp.context();
  RTC::RTObject_ptr rtc = comp.object();
  const RTC::LifeCycleState before = comp.state();

  auto deactivate = [&] {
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

  if (before == RTC::ERROR_STATE)
    throw ToolError(comp.name() + " is in the ERROR state; it must be reset before it can change state");
  switch (what) {
  case Lifecycle::activate:
    if (before == RTC::ACTIVE_STATE) {
      std::cout << comp.name() << " is already ACTIVE\n";
      return exitOk;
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
    if (before == RTC::ACTIVE_STATE) deactivate();
    activate();
    break;
  }
  std::cout << comp.name() << ": " << stateName(comp.state());
  if (what != Lifecycle::deactivate) {
    // Tell which file the activation read, as far as the configuration says.
    try {
      SDOPackage::Configuration_var config = rtc->get_configuration();
      SDOPackage::ConfigurationSet_var set = config->get_active_configuration_set();
      if (auto file = stringProperty(set->configuration_data, "filename"))
        std::cout << ", read filename " << *file << " (set " << set->id.in() << ")";
    } catch (const CORBA::Exception&) {
    }
  }
  std::cout << "\n";
  return exitOk;
}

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
