// `atlasmind set PARAM VALUE`: one configuration parameter of the component.
#include "Command.h"
#include "ConfigurationSets.h"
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
  RTC::RTObject_ptr rtc = comp.object();
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  bool pending = false;
  std::string active = comp.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  if (pending || active.empty()) active = "default";
  const std::string target = setId.empty() ? active : setId;

  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  SDOPackage::ConfigurationSet set;
  bool found = false;
  std::string ids;
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    ids += (ids.empty() ? "" : ", ") + std::string(sets[s].id.in());
    if (target == sets[s].id.in()) set = sets[s], found = true;
  }
  if (!found) throw ToolError(comp.name() + " has no configuration set " + target + " (its sets: " + ids + ")");
  bool hasParam = false;
  std::string params;
  for (CORBA::ULong k = 0; k < set.configuration_data.length(); ++k) {
    params += (params.empty() ? "" : ", ") + std::string(set.configuration_data[k].name.in());
    if (param == set.configuration_data[k].name.in()) {
      set.configuration_data[k].value <<= value.c_str();
      hasParam = true;
    }
  }
  if (!hasParam)
    throw ToolError("configuration set " + target + " of " + comp.name() + " has no parameter " + param +
                    " (it has: " + (params.empty() ? "none" : params) + ")");
  const bool stored =
    comp.call("set_configuration_set_values", [&] { return config->set_configuration_set_values(set); });
  if (!stored) throw ToolError(comp.name() + " refused the new values of configuration set " + target);
  if (target == active) {
    const bool activated =
      comp.call("activate_configuration_set", [&] { return config->activate_configuration_set(target.c_str()); });
    if (!activated) throw ToolError(comp.name() + " refused to activate configuration set " + target);
  }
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
