// `atlasmind ls`: the components bound in the naming service, with their states.
#include "Command.h"
#include "Remote.h"
#include "TextTable.h"
#include "ToolError.h"

#include <iostream>

namespace atlasmind::tools {

namespace {

int run(const GlobalOptions& g)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  const auto components = naming.components();
  if (components.empty()) {
    std::cout << "no components in the naming service at " << naming.where() << "\n";
    return exitOk;
  }
  // The headings are simply the first row handed to table.
  std::vector<std::vector<std::string>> rows{{"NAME", "STATE", "PATH"}};
  for (const auto& c : components) {
    std::string state;
    // Caught per component, so one that is bound but no longer answers gets an "unreachable" row
    // and the listing goes on with the next.
    try {
      RTC::RTObject_var rtc = RTC::RTObject::_narrow(c.object);
      RTC::ExecutionContextList_var contexts = rtc->get_owned_contexts();
      // The state comes from the first owned context only; the length is tested first because a
      // component without one has no element 0 to ask.
      state = contexts->length() == 0 ? "no context" : stateName(contexts[0]->get_component_state(rtc));
    } catch (const CORBA::Exception& e) {
      state = "unreachable: " + describe(e);
    }
    // Reached after success and failure alike, so each bound component gets one row.
    rows.push_back({c.id, state, c.path});
  }
  std::cout << table(rows);
  return exitOk;
}

} // namespace

Command lsCommand(CLI::App& app)
{
  auto* sub = app.add_subcommand("ls", "list the components bound in the naming service, with their states");
  return {sub, [](const GlobalOptions& g) { return run(g); }};
}

} // namespace atlasmind::tools
