// `atlasmind set PARAM VALUE`: one configuration parameter of the component.
#include "Command.h"
#include "Remote.h"
#include "SiteError.h"
#include "SiteFile.h"
#include "Target.h"
#include "ToolError.h"

#include <atlasmind/LoadOutcomeKeys.h>
#include <client/NameValue.h>

#include <iostream>

#include <unistd.h>

namespace atlasmind::tools {

namespace {

// Changes one configuration parameter of a running component and tells the user when the change
// takes effect. For the filename parameter, run first calls checkSiteFile, which compares the
// component's host with this one and, if they match, reads the file by the path the component
// would use. A file that fails this check stops the command before setParameter is reached, so the
// configuration is left as it was. --force skips the check. After the change, the message depends
// on whether the changed set is the active one and on the component's state.
std::string thisHost()
{
  // The buffer starts zeroed and its last byte is held back, so the name is terminated even if
  // gethostname cuts it short. A failure gives an empty name, which the caller treats as another
  // machine.
  char host[256] = {};
  return ::gethostname(host, sizeof host - 1) == 0 ? host : "";
}

// Reads the file the component would read, as the component reads it, when
// it runs on this machine; refuses one it could not read whole.
void checkSiteFile(RemoteComponent& comp, const std::string& value)
{
  RTC::RTObject_ptr rtc = comp.object();
  // The _var owns the returned profile and releases it at the end of the function.
  RTC::ComponentProfile_var profile = comp.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  // A property the component does not publish reads as an empty string, which the test below takes
  // as unknown.
  const auto process = [&](const char* key) {
    return client::stringProperty(profile->properties, std::string(processkeys::prefix) + key).value_or("");
  };
  const std::string host = process(processkeys::host), directory = process(processkeys::directory);
  const bool relative = value.empty() || value[0] != '/';
  // Three cases go unchecked: no host is named, the host differs, or a relative path comes without
  // a directory to start from. An absolute path does not need the directory. Returning here lets
  // run set the value.
  if (host.empty() || host != thisHost() || (relative && directory.empty())) {
    std::cout << comp.name() << " runs on " << (host.empty() ? "a machine it does not name" : host)
              << (host.empty() || host != thisHost() ? ", not this one" : " in a directory it does not name") << ": "
              << value << " is set unchecked.\n";
    return;
  }
  // The path is resolved against the component's directory, not this command's: hall.dat with the
  // directory /srv/site is read as /srv/site/hall.dat.
  const std::string path = relative ? directory + "/" + value : value;
  const std::string seen = relative ? path + " (" + value + " from the component's working directory)" : path;
  const std::string refused = "; not set (--force sets it all the same)";
  SiteReadReport report;
  try {
    // Failure shows up in two ways, as an exception or as a report that is not complete. Both
    // become a ToolError that mentions --force.
    readSiteFile(path, report);
  } catch (const atlasmind::site::Error& e) {
    throw ToolError(std::string(e.what()) +
                    (relative ? " (" + value + " from the component's working directory)" : "") + refused);
  }
  if (!report.complete) {
    const FileProblem& first = report.problems.front();
    // The position is added only for a problem tied to a line; a line of 0 means there is none.
    throw ToolError(seen + (first.at.line > 0 ? ", " + describe(first.at) : std::string()) + ": " + first.text +
                    refused + "; `atlasmind check " + path + "` lists every problem");
  }
}

int run(const GlobalOptions& g, const std::string& param, const std::string& value, const std::string& name,
        const std::string& setId, bool force)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  // This has to come before setParameter, which changes the component.
  if (param == "filename" && !force) checkSiteFile(comp, value);
  const client::ParameterChange change = setParameter(comp, param, value, setId);
  const std::string& target = change.set;
  const std::string& active = change.active;
  std::cout << param << " = " << value << " in configuration set " << target << " of " << comp.name() << ".\n";
  // A value put in an inactive set has no effect for now, so the advice on loading it is left out.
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
    bool force = false;
  };
  // Keeps the values alive for the callback, which runs after this function has returned.
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("set", "set a configuration parameter, e.g. `set filename /data/site.dat`; "
                                        "the component uses it from its next activation");
  sub->add_option("PARAM", o->param, "parameter name, e.g. filename")->required();
  sub->add_option("VALUE", o->value, "new value")->required();
  addComponentOption(sub, o->name);
  sub->add_option("-s,--set", o->setId, "configuration set to change (default: the active set)");
  sub->add_flag("-f,--force", o->force, "set a filename that cannot be read here, or not read whole");
  sub->footer("`set filename PATH` first reads the file as the component would, when the component runs on this\n"
              "machine (a relative PATH from the component's working directory), and refuses a file it cannot\n"
              "open or read whole (exit 1) unless --force. A component on another machine gets PATH unchecked.");
  return {sub, [o](const GlobalOptions& g) { return run(g, o->param, o->value, o->name, o->setId, o->force); }};
}

} // namespace atlasmind::tools
