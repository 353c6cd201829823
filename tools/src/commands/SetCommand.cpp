// `atlasmind set PARAM VALUE`: one configuration parameter of the component.
#include "Command.h"
#include "Remote.h"
#include "Target.h"
#include "ToolError.h"

#include <iostream>

namespace atlasmind::tools {

namespace {

int run(const GlobalOptions& g, const std::string& param, const std::string& value, const std::string& name,
        const std::string& setId)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  const client::ParameterChange change = setParameter(comp, param, value, setId);
  const std::string& target = change.set;
  const std::string& active = change.active;
  std::cout << param << " = " << value << " in configuration set " << target << " of " << comp.name() << ".\n";
  if (target != active) {
    std::cout << "That set is not the active one (" << active << "); the component does not use it.\n";
  } else if (param == "filename") {
    const bool isActive = comp.state() == RTC::ACTIVE_STATE;
    std::cout << "The component reads the file at its next activation"
              << (isActive ? ": run `atlasmind reload " + comp.name() + "` to load it now.\n"
                           : " (`atlasmind activate " + comp.name() + "`).\n");
    if (!value.empty() && value[0] != '/')
      std::cout << "A relative path is taken from the working directory of the component's process.\n";
  } else {
    std::cout << "The component applies it at its next activation or execution cycle.\n";
  }
  return exitOk;
}

} // namespace

Command setCommand(CLI::App& app)
{
  struct Options
  {
    std::string param, value, setId;
    std::string name = defaultComponent;
  };
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("set", "set a configuration parameter, e.g. `set filename /data/site.dat`; "
                                        "the component uses it from its next activation");
  sub->add_option("PARAM", o->param, "parameter name, e.g. filename")->required();
  sub->add_option("VALUE", o->value, "new value")->required();
  addComponentOption(sub, o->name);
  sub->add_option("-s,--set", o->setId, "configuration set to change (default: the active set)");
  return {sub, [o](const GlobalOptions& g) { return run(g, o->param, o->value, o->name, o->setId); }};
}

} // namespace atlasmind::tools
