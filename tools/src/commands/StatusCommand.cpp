// `atlasmind status`: profile, ports and connections, configuration and execution context.
#include "Command.h"
#include "Remote.h"
#include "Target.h"
#include "SiteFile.h"
#include "ToolError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace atlasmind::tools {

namespace {

void printProfile(RemoteComponent& comp)
{
  // A _ptr releases nothing, so this function only borrows the reference. The _var below owns the
  // returned profile and frees it at the end of the scope.
  RTC::RTObject_ptr rtc = comp.object();
  RTC::ComponentProfile_var profile = comp.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  std::cout << comp.name() << "  (" << comp.path() << " in the naming service at " << comp.namingService() << ")\n";
  std::cout << "  type " << profile->type_name.in() << " " << profile->version.in() << ", vendor "
            << profile->vendor.in() << ", category " << profile->category.in() << "\n";
  std::cout << "  " << profile->description.in() << "\n";
}

void printContexts(RemoteComponent& comp)
{
  RTC::RTObject_ptr rtc = comp.object();
  RTC::ExecutionContextList_var contexts = comp.call("get_owned_contexts", [&] { return rtc->get_owned_contexts(); });
  // Only a count of exactly one gives the singular; none and several both print "Execution
  // contexts:".
  std::cout << "Execution context" << (contexts->length() == 1 ? "" : "s") << ":\n";
  if (contexts->length() == 0) std::cout << "  none owned\n";
  for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
    // Borrowed from the list, which must stay alive while ec is in use.
    RTC::ExecutionContext_ptr ec = contexts[i];
    // A context can drive several components and keeps a state for each, so it has to be told
    // which component is meant. The rate and the running flag below belong to the context itself
    // and need no argument.
    const auto state = comp.call("get_component_state", [&] { return ec->get_component_state(rtc); });
    const double rate = comp.call("get_rate", [&] { return ec->get_rate(); });
    const bool running = comp.call("is_running", [&] { return ec->is_running(); });
    const auto kind = comp.call("get_kind", [&] { return ec->get_kind(); });
    std::cout << "  " << i << ": " << stateName(state) << ", "
              << (kind == RTC::PERIODIC       ? "periodic"
                  : kind == RTC::EVENT_DRIVEN ? "event driven"
                                              : "other")
              << " at " << formatReal(rate) << " Hz, " << (running ? "running" : "stopped") << "\n";
  }
}

// One connection of `port`: its name, the ports at its other ends and its
// data flow. A peer port that has gone is shown, not waited for longer than
// the call time-out.
void printConnection(const RTC::ConnectorProfile& cp, RTC::PortService_ptr port, double timeout)
{
  // The line is put together in pieces: the peers are added by the loop and the newline comes only
  // after the data flow, so nothing in between may end the line.
  std::cout << "    connection " << cp.name.in() << " (id " << cp.connector_id.in() << ") with";
  // Seconds become whole milliseconds within fixed bounds: 10.0 gives 10000, and anything above an
  // hour gives 3600000. The lower bound keeps a tiny or zero time-out at 1 ms; truncated to 0 it
  // would no longer set a limit. The upper bound keeps the product well inside a CORBA::ULong.
  const CORBA::ULong timeoutMs = static_cast<CORBA::ULong>(std::clamp(timeout, 0.001, 3600.0) * 1000);
  for (CORBA::ULong p = 0; p < cp.ports.length(); ++p) {
    // The try stands inside the loop so that one dead peer costs only its own entry; the remaining
    // ports and the data flow are still printed.
    try {
      // A connector profile lists the ports at all its ends, the one being printed included. That
      // one is left out, so only the peers follow "with".
      if (cp.ports[p]->_is_equivalent(port)) continue;
      // Set on the peer's reference before its first remote call. Peers are called directly here
      // and not through RemoteComponent::call, so they need a limit of their own.
      omniORB::setClientCallTimeout(cp.ports[p], timeoutMs);
      RTC::PortProfile_var other = cp.ports[p]->get_port_profile();
      std::cout << " " << other->name.in();
    } catch (const CORBA::Exception& e) {
      std::cout << " <unreachable port: " << describe(e) << ">";
    }
  }
  std::string flow;
  // Properties that are missing are skipped without leaving a gap. With a dataflow type "push", no
  // subscription type and an interface type "corba_cdr", flow becomes "push, corba_cdr" and the
  // line ends in " [push, corba_cdr]". With none of the three, no brackets are printed.
  for (const char* key : {"dataport.dataflow_type", "dataport.subscription_type", "dataport.interface_type"})
    if (auto v = stringProperty(cp.properties, key)) flow += (flow.empty() ? "" : ", ") + *v;
  std::cout << (flow.empty() ? "" : " [" + flow + "]") << "\n";
}

// Prints one line for each port and below it one for each connection. The time-out is used only
// for the peer ports, which printConnection calls; the component's own ports are asked through
// comp.call.
void printPorts(RemoteComponent& comp, double timeout)
{
  RTC::RTObject_ptr rtc = comp.object();
  RTC::PortServiceList_var ports = comp.call("get_ports", [&] { return rtc->get_ports(); });
  std::cout << "Ports:\n";
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var pp = comp.call("get_port_profile", [&] { return ports[i]->get_port_profile(); });
    // A port without this property still gets its line, with "?" as its type.
    const auto type = stringProperty(pp->properties, "port.port_type").value_or("?");
    std::cout << "  " << pp->name.in() << "  " << type;
    // The data type and the interfaces are each printed only where the port has them, so a port
    // with neither ends its line after the type.
    if (auto dt = stringProperty(pp->properties, "dataport.data_type")) std::cout << ", data type " << *dt;
    for (CORBA::ULong k = 0; k < pp->interfaces.length(); ++k)
      std::cout << ", " << (pp->interfaces[k].polarity == RTC::PROVIDED ? "provides " : "requires ")
                << pp->interfaces[k].type_name.in() << " as " << pp->interfaces[k].instance_name.in();
    std::cout << "\n";
    RTC::ConnectorProfileList_var connectors =
      comp.call("get_connector_profiles", [&] { return ports[i]->get_connector_profiles(); });
    if (connectors->length() == 0) std::cout << "    no connections\n";
    // The port is handed over along with the profile so that printConnection can recognise it
    // among the connection's ends and leave it out.
    for (CORBA::ULong c = 0; c < connectors->length(); ++c) printConnection(connectors[c], ports[i], timeout);
  }
}

void printLastLoad(RemoteComponent& comp)
{
  const LoadReport load = readLoadReport(comp);
  std::cout << "Last load:\n";
  // Sequence 0 stands for "no load yet in this process", so the outcome, summary and end time are
  // printed only for a higher number.
  if (load.sequence == 0) {
    std::cout << "  none yet (the component reads its file when it is activated)\n";
  } else {
    std::cout << "  " << load.outcome << ": " << load.summary() << "\n"
              << "  ended " << load.ended << " (load " << load.sequence << " of this process)\n";
  }
}

// Sets whose id begins with "__" are the middleware's own; shown with `hidden`.
void printConfiguration(RemoteComponent& comp, bool hidden)
{
  RTC::RTObject_ptr rtc = comp.object();
  std::cout << "Configuration:\n";
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  // activeSetId sets this by reference, so it may be read only after the call below has returned.
  // If it is set, the heading says so instead of naming a set.
  bool pending = false;
  const std::string active = comp.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::cout << "  active set: " << (pending ? "(changed since the last activation of a set)" : active) << "\n";
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    const std::string id = sets[s].id.in();
    // rfind with position 0 is a prefix test: "__widget__" is skipped and "default" is not. The
    // heading above is not filtered, so a hidden set can be named there as the active one without
    // being listed here.
    if (!hidden && id.rfind("__", 0) == 0) continue;
    std::cout << "  set " << id << (id == active ? " (active)" : "") << ":\n";
    const auto& data = sets[s].configuration_data;
    if (data.length() == 0) std::cout << "    (empty)\n";
    for (CORBA::ULong k = 0; k < data.length(); ++k)
      std::cout << "    " << data[k].name.in() << " = " << anyText(data[k].value) << "\n";
  }
}

// The JSON counterpart of printContexts: it makes the same remote calls and uses the same words
// for the kind, so a change to either should be made in both.
nlohmann::json contextsJson(RemoteComponent& comp)
{
  RTC::RTObject_ptr rtc = comp.object();
  RTC::ExecutionContextList_var contexts = comp.call("get_owned_contexts", [&] { return rtc->get_owned_contexts(); });
  // An explicit array makes a component without contexts give [] where a default-constructed json
  // would give null.
  nlohmann::json out = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
    RTC::ExecutionContext_ptr ec = contexts[i];
    const auto kind = comp.call("get_kind", [&] { return ec->get_kind(); });
    // nlohmann::json turns a braced list of pairs into an object if each pair begins with a
    // string, so every entry here needs its key first. The remote calls run while the list is
    // being built; if one throws, nothing is added to out.
    out.push_back({{"state", stateName(comp.call("get_component_state", [&] { return ec->get_component_state(rtc); }))},
                   {"kind", kind == RTC::PERIODIC       ? "periodic"
                            : kind == RTC::EVENT_DRIVEN ? "event driven"
                                                        : "other"},
                   {"rate", comp.call("get_rate", [&] { return ec->get_rate(); })},
                   {"running", comp.call("is_running", [&] { return ec->is_running(); })}});
  }
  return out;
}

// Describes the ports without calling the peers of their connections, which is why it needs no
// time-out as printPorts does: a peer that has gone can't delay or spoil the output. The price is
// that a connection shows only its name and id, not the ports at its other ends.
nlohmann::json portsJson(RemoteComponent& comp)
{
  RTC::RTObject_ptr rtc = comp.object();
  RTC::PortServiceList_var ports = comp.call("get_ports", [&] { return rtc->get_ports(); });
  nlohmann::json out = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var pp = comp.call("get_port_profile", [&] { return ports[i]->get_port_profile(); });
    // Both are created anew for each port and start as arrays, so a port without interfaces or
    // connections shows [] for them.
    nlohmann::json interfaces = nlohmann::json::array(), connections = nlohmann::json::array();
    for (CORBA::ULong k = 0; k < pp->interfaces.length(); ++k)
      interfaces.push_back({{"polarity", pp->interfaces[k].polarity == RTC::PROVIDED ? "provided" : "required"},
                            {"type", pp->interfaces[k].type_name.in()},
                            {"instance", pp->interfaces[k].instance_name.in()}});
    RTC::ConnectorProfileList_var connectors =
      comp.call("get_connector_profiles", [&] { return ports[i]->get_connector_profiles(); });
    for (CORBA::ULong c = 0; c < connectors->length(); ++c)
      connections.push_back({{"name", connectors[c].name.in()}, {"id", connectors[c].connector_id.in()}});
    // All five keys are present for every port. A missing property becomes an empty string here,
    // unlike the "?" of the printed form, so a reader need not test whether a key exists.
    out.push_back({{"name", pp->name.in()},
                   {"type", stringProperty(pp->properties, "port.port_type").value_or("")},
                   {"dataType", stringProperty(pp->properties, "dataport.data_type").value_or("")},
                   {"interfaces", interfaces},
                   {"connections", connections}});
  }
  return out;
}

nlohmann::json configurationJson(RemoteComponent& comp, bool hidden)
{
  RTC::RTObject_ptr rtc = comp.object();
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  bool pending = false;
  const std::string active = comp.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  // While a change is pending, "active" is an empty string, which takes the place of the printed
  // form's remark. "sets" starts as an object, so it is {} when every set is filtered out.
  nlohmann::json out{{"active", pending ? "" : active}, {"sets", nlohmann::json::object()}};
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    const std::string id = sets[s].id.in();
    // The same filter as in printConfiguration; the two must agree for --all to mean the same in
    // both forms.
    if (!hidden && id.rfind("__", 0) == 0) continue;
    nlohmann::json values = nlohmann::json::object();
    for (CORBA::ULong k = 0; k < sets[s].configuration_data.length(); ++k)
      values[sets[s].configuration_data[k].name.in()] = anyText(sets[s].configuration_data[k].value);
    // Sets are keyed by id, so their order in the component is not kept, and a repeated id would
    // replace the earlier entry. A set without values appears as {}.
    out["sets"][id] = values;
  }
  return out;
}

int runJson(RemoteComponent& comp, bool hidden)
{
  RTC::RTObject_ptr rtc = comp.object();
  RTC::ComponentProfile_var profile = comp.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  // Read once, so that all the fields of "lastLoad" below describe the same load. If its sequence
  // is 0, "lastLoad" is null and not an object with empty fields.
  const LoadReport load = readLoadReport(comp);
  // The whole document is built before anything is written. If a remote call throws on the way,
  // standard output stays empty and a program reading it never gets half a document.
  const nlohmann::json j{{"name", comp.name()},
                         {"path", comp.path()},
                         {"naming", comp.namingService()},
                         {"profile",
                          {{"type", profile->type_name.in()},
                           {"version", profile->version.in()},
                           {"vendor", profile->vendor.in()},
                           {"category", profile->category.in()},
                           {"description", profile->description.in()}}},
                         {"contexts", contextsJson(comp)},
                         {"ports", portsJson(comp)},
                         {"lastLoad", load.sequence == 0 ? nlohmann::json(nullptr)
                                                         : nlohmann::json{{"sequence", load.sequence},
                                                                          {"file", load.file},
                                                                          {"outcome", load.outcome},
                                                                          {"problem", load.problem},
                                                                          {"cause", load.cause},
                                                                          {"width", load.width},
                                                                          {"height", load.height},
                                                                          {"cells", load.cells},
                                                                          {"areas", load.areas},
                                                                          {"ended", load.ended},
                                                                          {"summary", load.summary()}}},
                         {"configuration", configurationJson(comp, hidden)}};
  std::cout << j.dump(2) << '\n';
  return exitOk;
}

// Connects once and then takes one of two ways: runJson gathers everything before it prints, while
// the printed form writes section by section, so a failure there leaves the earlier sections on
// the screen.
int run(const GlobalOptions& g, const std::string& name, bool hidden, bool json)
{
  // Declared before comp so that it is destroyed after it; the component's references need the ORB
  // for as long as they exist.
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  if (json) return runJson(comp, hidden);
  printProfile(comp);
  printContexts(comp);
  // A time-out of 0 or less becomes 10 seconds for the peer ports. Passed on as it is,
  // printConnection would clamp it to 1 ms, and peers that are alive would look unreachable.
  printPorts(comp, g.timeout > 0 ? g.timeout : 10.0);
  printLastLoad(comp);
  printConfiguration(comp, hidden);
  return exitOk;
}

} // namespace

Command statusCommand(CLI::App& app)
{
  struct Options
  {
    std::string name = defaultComponent;
    bool hidden = false, json = false;
  };
  // The parser keeps references to these fields and fills them in after this function has
  // returned, and the lambda reads them later still. Shared ownership through the captured pointer
  // keeps them alive until then; plain locals would be gone.
  auto o = std::make_shared<Options>();
  auto* sub = app.add_subcommand("status", "profile, ports and connections, configuration and execution context");
  addComponentOption(sub, o->name);
  sub->add_flag("-a,--all", o->hidden, "also show hidden configuration sets (__widget__ and the like)");
  sub->add_flag("--json", o->json, "print it all as JSON");
  return {sub, [o](const GlobalOptions& g) { return run(g, o->name, o->hidden, o->json); }};
}

} // namespace atlasmind::tools
