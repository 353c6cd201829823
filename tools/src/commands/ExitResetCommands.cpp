// `atlasmind exit`, `reset` and `activate-set`: the other verbs of a component's life.
#include "Command.h"
#include "Remote.h"
#include "Target.h"
#include "ToolError.h"

#include <chrono>
#include <iostream>
#include <thread>

namespace atlasmind::tools {

namespace {

// RTC_OK answers the request, but the component may take a while to go, so its object is polled
// afterwards.
int exitComponent(const GlobalOptions& g, const std::string& name)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  RTC::RTObject_ptr rtc = comp.object();
  const RTC::ReturnCode_t rc = comp.call("exit", [&] { return rtc->exit(); });
  if (rc != RTC::RTC_OK) throw ToolError("exit on " + comp.name() + " returned " + returnCodeName(rc));
  // Gone once its object no longer answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::max(g.timeout, 10.0));
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (rtc->_non_existent()) break;
    } catch (const CORBA::Exception&) {
      // An exception means that the object can no longer be reached, which is expected when its
      // process ends, so it counts as gone and not as an error.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << comp.name() << " has exited\n";
  return exitOk;
}

int reset(const GlobalOptions& g, const std::string& name)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  const RTC::LifeCycleState before = comp.state();
  // Checked first so that a healthy component gets a message naming its state instead of a bare
  // return code from reset_component.
  if (before != RTC::ERROR_STATE)
    throw ToolError(comp.name() + " is " + stateName(before) + ", not in the ERROR state: there is nothing to reset");
  RTC::ExecutionContext_ptr ec = comp.context();
  RTC::RTObject_ptr rtc = comp.object();
  const RTC::ReturnCode_t rc = comp.call("reset_component", [&] { return ec->reset_component(rtc); });
  if (rc != RTC::RTC_OK)
    throw ToolError("reset_component on " + comp.name() + " returned " + returnCodeName(rc) + " (it is " +
                    stateName(comp.state()) + ")");
  // RTC_OK alone is not taken as proof of the new state; INACTIVE is printed only after this wait
  // has returned.
  comp.waitForState(RTC::INACTIVE_STATE, "reset_component");
  std::cout << comp.name() << ": INACTIVE\n";
  return exitOk;
}

int activateSet(const GlobalOptions& g, const std::string& setId, const std::string& name)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  RTC::RTObject_ptr rtc = comp.object();
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::string ids;
  bool known = false;
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    const std::string id = sets[s].id.in();
    // Sets whose id starts with "__" are skipped, so they are neither listed in the message nor
    // accepted as SET.
    if (id.rfind("__", 0) == 0) continue;
    ids += (ids.empty() ? "" : ", ") + id;
    known |= id == setId;
  }
  // Checking the id before the call lets the message list the sets that can be chosen.
  if (!known) throw ToolError(comp.name() + " has no configuration set " + setId + " (its sets: " + ids + ")");
  bool ok = false;
  // A refusal can arrive as an error or as false. The error is rethrown with the set and component
  // named, and its own text kept at the end.
  try {
    ok = comp.call("activate_configuration_set", [&] { return config->activate_configuration_set(setId.c_str()); });
  } catch (const ToolError& e) {
    throw ToolError(comp.name() + " refused to activate configuration set " + setId + ": " + e.what());
  }
  if (!ok) throw ToolError(comp.name() + " refused to activate configuration set " + setId);
  // Activating a set does not restart the component, so the message depends on its state: an
  // active one is pointed to reload, any other picks the values up when it is next activated.
  std::cout << "configuration set " << setId << " of " << comp.name() << " is active; "
            << (comp.state() == RTC::ACTIVE_STATE
                  ? "its filename is read at the next activation (`atlasmind reload " + comp.name() + "`)"
                  : "its values are used from the next activation")
            << "\n";
  return exitOk;
}

} // namespace

Command exitCommand(CLI::App& app)
{
  // The parser writes the name after this function returns, so the callback shares ownership of
  // the string. It starts as the default component, which stands if the user names none.
  auto name = std::make_shared<std::string>(defaultComponent);
  auto* sub = app.add_subcommand("exit", "end the component, and with it its AtlasmindComp process");
  addComponentOption(sub, *name);
  return {sub, [name](const GlobalOptions& g) { return exitComponent(g, *name); }};
}

Command resetCommand(CLI::App& app)
{
  auto name = std::make_shared<std::string>(defaultComponent);
  auto* sub = app.add_subcommand("reset", "bring a component in the ERROR state back to INACTIVE");
  addComponentOption(sub, *name);
  return {sub, [name](const GlobalOptions& g) { return reset(g, *name); }};
}

Command activateSetCommand(CLI::App& app)
{
  struct Options
  {
    std::string set;
    std::string name = defaultComponent;
  };
  // Both values are bound by reference and read when the command runs. SET is required and has no
  // default, while the component falls back to the default one.
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("activate-set", "make another configuration set the active one");
  sub->add_option("SET", o->set, "configuration set id (`atlasmind status` lists them)")->required();
  addComponentOption(sub, o->name);
  return {sub, [o](const GlobalOptions& g) { return activateSet(g, o->set, o->name); }};
}

} // namespace atlasmind::tools
