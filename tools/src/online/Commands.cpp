// ls, status, activate/deactivate/reload, set, areas, watch, map, and the
// site fetch behind `render NAME`.
#include "AreasDocument.h"
#include "Convexity.h"
#include "Image.h"
#include "Online.h"
#include "Render.h"
#include "Remote.h"
#include "Stop.h"
#include "ToolError.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>

namespace atlasmind::tools {

namespace {

// Accepts digits with an optional leading minus, of any length, since nothing is converted. "-5"
// passes; "", "-" and "+5" do not: a lone minus is not skipped as a sign and so fails the digit
// test.
bool isInteger(const std::string& s)
{
  std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Rows of cells, padded to each column's widest cell; columns of integers
// (below the header row) are aligned to the right.
std::string table(const std::vector<std::vector<std::string>>& rows)
{
  std::vector<std::size_t> width;
  std::vector<bool> numeric;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      // Rows may differ in length, so a column is added when a cell first reaches it. It counts as
      // numeric until a cell below the header proves otherwise.
      if (width.size() <= i) width.push_back(0), numeric.push_back(true);
      width[i] = std::max(width[i], rows[r][i].size());
      // An empty cell is no integer either, so one blank is enough to align the whole column to
      // the left.
      if (r > 0 && !isInteger(rows[r][i])) numeric[i] = false;
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - row[i].size(), ' ');
      // With cells "7" and "12" under "ID" the width is 2, giving "   7" and "  12". A table of
      // just the header has no cells to judge by and is aligned to the left. The last column gets
      // no padding when it is text.
      if (numeric[i] && rows.size() > 1) line += "  " + pad + row[i];
      else line += "  " + row[i] + (i + 1 < row.size() ? pad : "");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string point(const RTC::Point2D& p)
{
  return "(" + formatReal(p.x) + ", " + formatReal(p.y) + ")";
}

// The heading "<name>: N areas, M persons in all<more>" and the table, or a
// hint when the component holds no areas.
std::string areaReport(const RemoteComponent& component, const VORN::TimedAreaInfo& info, long persons,
                       const std::string& more, const std::vector<std::vector<std::string>>& rows)
{
  std::ostringstream out;
  out << component.name() << ": " << info.data.length() << (info.data.length() == 1 ? " area, " : " areas, ")
      << persons << (persons == 1 ? " person" : " persons") << " in all" << more << "\n";
  // The heading is kept even without areas, but the table would show nothing except column titles,
  // so the hint takes its place.
  if (info.data.length() == 0) {
    out << "  (no areas: is the component active, and can it open its area-info file?)\n";
    return out.str();
  }
  out << table(rows);
  return out.str();
}

// The full table: every corner and link border is written out, and COUNTS carries the reason when
// the shape keeps an area from counting. The person total includes such areas as well.
std::string areaTable(const RemoteComponent& component, const VORN::TimedAreaInfo& info)
{
  long persons = 0;
  std::vector<std::vector<std::string>> rows{{"ID", "POP", "COUNTS", "CORNERS", "LINKS"}};
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const auto& a = info.data[i];
    persons += a.population;
    std::string corners, links;
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) corners += (j ? " " : "") + point(a.vertexes[j]);
    for (CORBA::ULong k = 0; k < a.links.length(); ++k)
      links += (k ? ", " : "") + std::to_string(a.links[k].id) + " via " + point(a.links[k].boder.p1) + "-" +
               point(a.links[k].boder.p2);
    const AreaShape shape = areaShape(a);
    rows.push_back({std::to_string(a.id), std::to_string(a.population),
                    shape == AreaShape::counts ? "yes" : std::string("no (") + shapeNote(shape) + ")",
                    corners.empty() ? "-" : corners,
                    links.empty() ? "-" : links});
  }
  std::ostringstream stamp;
  // The nanoseconds are filled to nine digits because they stand as a decimal fraction: 12 s and
  // 5000000 ns must read 12.005000000, not 12.5000000.
  stamp << ", time stamp " << info.tm.sec << "." << std::setw(9) << std::setfill('0') << info.tm.nsec;
  return areaReport(component, info, persons, stamp.str(), rows);
}

// The watch's table: one short line per area with a bar of its persons.
std::string compactAreaTable(const RemoteComponent& component, const VORN::TimedAreaInfo& info)
{
  long persons = 0;
  std::vector<std::vector<std::string>> rows{{"ID", "POP", "", "NEIGHBOURS"}};
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const auto& a = info.data[i];
    persons += a.population;
    std::string neighbours;
    for (CORBA::ULong k = 0; k < a.links.length(); ++k)
      neighbours += (k ? ", " : "") + std::to_string(a.links[k].id);
    const AreaShape shape = areaShape(a);
    // The bar stops at 40 marks, while the POP column still shows the real number. The lower bound
    // matters as well: a negative value cast to size_t would become an enormous length.
    const std::string bar = shape == AreaShape::counts
                              ? std::string(static_cast<std::size_t>(std::clamp(a.population, 0, 40)), '#')
                              : std::string("(") + shapeNote(shape) + ": never counts)";
    rows.push_back({std::to_string(a.id), std::to_string(a.population), bar, neighbours.empty() ? "-" : neighbours});
  }
  return areaReport(component, info, persons, "", rows);
}

// Separates "no set is cleanly active" from a real failure: NotAvailable sets pending and yields
// an empty id, while other exceptions pass through to the caller's comp.call. Callers must look at
// pending before they use the id.
std::string activeSetId(SDOPackage::Configuration_ptr config, bool& pending)
{
  pending = false;
  try {
    SDOPackage::ConfigurationSet_var active = config->get_active_configuration_set();
    // The return value is a std::string built from the id before the _var releases the set.
    return active->id.in();
  } catch (const SDOPackage::NotAvailable&) {
    pending = true; // values were set since the last activate_configuration_set
    return "";
  }
}

} // namespace

int lsCommand(const GlobalOptions& g)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  const auto components = naming.components();
  // An empty naming service is a valid answer, so this ends with exitOk and not with an error.
  if (components.empty()) {
    std::cout << "no components in the naming service at " << naming.where() << "\n";
    return exitOk;
  }
  std::vector<std::vector<std::string>> rows{{"NAME", "STATE", "PATH"}};
  for (const auto& c : components) {
    std::string state;
    // The try block covers one component at a time, so an entry left behind by a dead process
    // becomes an "unreachable" row and the listing goes on. The state shown is that of the first
    // owned context; further contexts are not asked.
    try {
      RTC::RTObject_var rtc = RTC::RTObject::_narrow(c.object);
      RTC::ExecutionContextList_var contexts = rtc->get_owned_contexts();
      state = contexts->length() == 0 ? "no context" : stateName(contexts[0]->get_component_state(rtc));
    } catch (const CORBA::Exception& e) {
      state = "unreachable: " + describe(e);
    }
    rows.push_back({c.id, state, c.path});
  }
  std::cout << table(rows);
  return exitOk;
}

// Prints each section as soon as its data arrives, so output already written stays visible if a
// later remote call fails. Calls to the component itself go through comp.call under the
// operation's name; calls to the ports at the far end of a connection are handled separately,
// since their failure must not end the report.
int statusCommand(const GlobalOptions& g, const std::string& name, bool hidden)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  RTC::RTObject_ptr rtc = comp.object();
  RTC::ComponentProfile_var profile = comp.call("get_component_profile", [&] { return rtc->get_component_profile(); });
  std::cout << comp.name() << "  (" << comp.path() << " in the naming service at " << comp.namingService() << ")\n";
  std::cout << "  type " << profile->type_name.in() << " " << profile->version.in() << ", vendor "
            << profile->vendor.in() << ", category " << profile->category.in() << "\n";
  std::cout << "  " << profile->description.in() << "\n";

  RTC::ExecutionContextList_var contexts = comp.call("get_owned_contexts", [&] { return rtc->get_owned_contexts(); });
  std::cout << "Execution context" << (contexts->length() == 1 ? "" : "s") << ":\n";
  if (contexts->length() == 0) std::cout << "  none owned\n";
  for (CORBA::ULong i = 0; i < contexts->length(); ++i) {
    // A borrowed reference: the list in contexts owns it, so it is valid as long as that list is
    // and must not be released here.
    RTC::ExecutionContext_ptr ec = contexts[i];
    const auto state = comp.call("get_component_state", [&] { return ec->get_component_state(rtc); });
    const double rate = comp.call("get_rate", [&] { return ec->get_rate(); });
    const bool running = comp.call("is_running", [&] { return ec->is_running(); });
    const auto kind = comp.call("get_kind", [&] { return ec->get_kind(); });
    std::cout << "  " << i << ": " << stateName(state) << ", "
              << (kind == RTC::PERIODIC ? "periodic" : kind == RTC::EVENT_DRIVEN ? "event driven" : "other") << " at "
              << formatReal(rate) << " Hz, " << (running ? "running" : "stopped") << "\n";
  }

  RTC::PortServiceList_var ports = comp.call("get_ports", [&] { return rtc->get_ports(); });
  std::cout << "Ports:\n";
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var pp = comp.call("get_port_profile", [&] { return ports[i]->get_port_profile(); });
    const auto type = stringProperty(pp->properties, "port.port_type").value_or("?");
    std::cout << "  " << pp->name.in() << "  " << type;
    if (auto dt = stringProperty(pp->properties, "dataport.data_type")) std::cout << ", data type " << *dt;
    for (CORBA::ULong k = 0; k < pp->interfaces.length(); ++k)
      std::cout << ", " << (pp->interfaces[k].polarity == RTC::PROVIDED ? "provides " : "requires ")
                << pp->interfaces[k].type_name.in() << " as " << pp->interfaces[k].instance_name.in();
    std::cout << "\n";
    RTC::ConnectorProfileList_var connectors =
      comp.call("get_connector_profiles", [&] { return ports[i]->get_connector_profiles(); });
    if (connectors->length() == 0) std::cout << "    no connections\n";
    for (CORBA::ULong c = 0; c < connectors->length(); ++c) {
      const auto& cp = connectors[c];
      std::cout << "    connection " << cp.name.in() << " (id " << cp.connector_id.in() << ") with";
      for (CORBA::ULong p = 0; p < cp.ports.length(); ++p) {
        try {
          // A connector lists all its ports, this one included; skipping it leaves the other ends
          // to print.
          if (cp.ports[p]->_is_equivalent(ports[i])) continue;
          // The peer may belong to a process that is gone. Two seconds per call, given in
          // milliseconds, keep one dead peer from holding up the report, and the handler below
          // prints it as unreachable.
          omniORB::setClientCallTimeout(cp.ports[p], 2000);
          RTC::PortProfile_var other = cp.ports[p]->get_port_profile();
          std::cout << " " << other->name.in();
        } catch (const CORBA::Exception& e) {
          std::cout << " <unreachable port: " << describe(e) << ">";
        }
      }
      std::string flow;
      // Properties the connector lacks are left out, so the brackets hold one to three values, or
      // are dropped altogether when none is present.
      for (const char* key : {"dataport.dataflow_type", "dataport.subscription_type", "dataport.interface_type"})
        if (auto v = stringProperty(cp.properties, key)) flow += (flow.empty() ? "" : ", ") + *v;
      std::cout << (flow.empty() ? "" : " [" + flow + "]") << "\n";
    }
  }

  std::cout << "Configuration:\n";
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  bool pending = false;
  // When pending comes back true, active is empty, so the summary line says so and no named set
  // below is marked active.
  const std::string active = comp.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  std::cout << "  active set: " << (pending ? "(changed since the last activation of a set)" : active) << "\n";
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    const std::string id = sets[s].id.in();
    // Sets whose id starts with two underscores are shown only when hidden is set.
    if (!hidden && id.rfind("__", 0) == 0) continue;
    std::cout << "  set " << id << (id == active ? " (active)" : "") << ":\n";
    const auto& data = sets[s].configuration_data;
    if (data.length() == 0) std::cout << "    (empty)\n";
    for (CORBA::ULong k = 0; k < data.length(); ++k)
      std::cout << "    " << data[k].name.in() << " = " << anyText(data[k].value) << "\n";
  }
  return exitOk;
}

// Reads the state first, refuses ERROR, and then runs the needed transitions. Asking for a state
// the component already has is a success without a remote transition, except for reload, which is
// meant to activate anew.
int lifecycleCommand(const GlobalOptions& g, const std::string& name, Lifecycle what)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  RTC::ExecutionContext_ptr ec = comp.context();
  RTC::RTObject_ptr rtc = comp.object();
  const RTC::LifeCycleState before = comp.state();

  // The return code and the state are checked separately: a refusal is reported with the present
  // state, and after RTC_OK the lambda still waits for INACTIVE. Reload depends on that wait, as
  // its activation must not start before the deactivation is complete.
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

  // Has to come before the switch: reload would otherwise pass over its deactivation and try to
  // activate from ERROR.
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
    // A component that is not ACTIVE has nothing to stop, so reload then amounts to a plain
    // activation.
    if (before == RTC::ACTIVE_STATE) deactivate();
    activate();
    break;
  }
  std::cout << comp.name() << ": " << stateName(comp.state());
  if (what != Lifecycle::deactivate) {
    // Tell which file the activation read, as far as the configuration says.
    try {
      // Called directly and not through comp.call, so that failures arrive as CORBA exceptions and
      // are dropped by the handler below. The transition has already succeeded, and a missing file
      // name must not turn it into an error. NotAvailable, raised while values are pending, ends
      // here too.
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

// Works by read, change and write back: fetch the sets, alter one value in a copy of the chosen
// set, store that copy whole, and activate it again if it is the active one. An unknown set or
// parameter is refused before anything is written, with the valid names in the message.
int setCommand(const GlobalOptions& g, const std::string& param, const std::string& value, const std::string& name,
               const std::string& setId)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  RTC::RTObject_ptr rtc = comp.object();
  SDOPackage::Configuration_var config = comp.call("get_configuration", [&] { return rtc->get_configuration(); });
  bool pending = false;
  std::string active = comp.call("get_active_configuration_set", [&] { return activeSetId(config, pending); });
  // While changes are pending the component does not tell its active set, so "default" is assumed.
  // An explicit setId still decides which set is written, but it is compared with this assumed
  // name further down.
  if (pending || active.empty()) active = "default";
  const std::string target = setId.empty() ? active : setId;

  SDOPackage::ConfigurationSetList_var sets =
    comp.call("get_configuration_sets", [&] { return config->get_configuration_sets(); });
  SDOPackage::ConfigurationSet set;
  bool found = false;
  std::string ids;
  for (CORBA::ULong s = 0; s < sets->length(); ++s) {
    ids += (ids.empty() ? "" : ", ") + std::string(sets[s].id.in());
    // The assignment copies the set, so the edit below leaves the fetched list as it was. The loop
    // runs on after a match to collect all ids for the error message.
    if (target == sets[s].id.in()) set = sets[s], found = true;
  }
  if (!found) throw ToolError(comp.name() + " has no configuration set " + target + " (its sets: " + ids + ")");
  bool hasParam = false;
  std::string params;
  for (CORBA::ULong k = 0; k < set.configuration_data.length(); ++k) {
    params += (params.empty() ? "" : ", ") + std::string(set.configuration_data[k].name.in());
    if (param == set.configuration_data[k].name.in()) {
      // The value is inserted as a string, whatever type the Any held before, and the insertion
      // copies the text.
      set.configuration_data[k].value <<= value.c_str();
      hasParam = true;
    }
  }
  if (!hasParam)
    throw ToolError("configuration set " + target + " of " + comp.name() + " has no parameter " + param +
                    " (it has: " + (params.empty() ? "none" : params) + ")");
  // The complete set is sent, so the other parameters go back with the values read above; a change
  // made by another client in between would be overwritten.
  const bool stored =
    comp.call("set_configuration_set_values", [&] { return config->set_configuration_set_values(set); });
  if (!stored) throw ToolError(comp.name() + " refused the new values of configuration set " + target);
  // Storing values does not put them into use: the active set must be activated again, or it stays
  // pending. A set that is not active is stored and left alone.
  if (target == active) {
    const bool activated =
      comp.call("activate_configuration_set", [&] { return config->activate_configuration_set(target.c_str()); });
    if (!activated) throw ToolError(comp.name() + " refused to activate configuration set " + target);
  }
  std::cout << param << " = " << value << " in configuration set " << target << " of " << comp.name() << ".\n";
  if (target != active) {
    std::cout << "That set is not the active one (" << active << "); the component does not use it.\n";
  } else if (param == "filename") {
    // Asked just to choose the hint: an ACTIVE component needs a reload to read the new file, any
    // other an activation.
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

// Takes one reading of the areas. The JSON form prints the document alone, without heading or
// hint, so that its output can be parsed.
int areasCommand(const GlobalOptions& g, const std::string& name, bool json)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  AreaClient areas(orb, comp);
  VORN::TimedAreaInfo_var info = areas.get();
  if (json) {
    std::cout << areasToJson(info.in()).dump(2) << "\n";
  } else {
    std::cout << areaTable(comp, info.in());
  }
  return exitOk;
}

// Keeps one connection across refreshes and builds it anew after a ToolError. The three pointers
// depend on each other in the order naming, comp, areas; declared in that order, they are
// destroyed in reverse when the loop ends, before the ORB.
int watchCommand(const GlobalOptions& g, const std::string& name, double interval)
{
  catchStopSignals();
  Orb orb(orbOptions(g));
  const bool terminal = ::isatty(1) != 0;
  std::unique_ptr<NamingTree> naming;
  std::unique_ptr<RemoteComponent> comp;
  std::unique_ptr<AreaClient> areas;
  while (!stopRequested()) {
    std::string frame;
    try {
      // An empty areas pointer stands for "not connected". It also covers a failure halfway
      // through these three steps, since the handler clears whatever had been built.
      if (!areas) {
        naming = std::make_unique<NamingTree>(orb, g.naming);
        comp = std::make_unique<RemoteComponent>(orb, *naming, name);
        areas = std::make_unique<AreaClient>(orb, *comp);
      }
      VORN::TimedAreaInfo_var info = areas->get();
      frame = compactAreaTable(*comp, info.in());
    } catch (const ToolError& e) {
      // The component may be restarting: say so and try again next time.
      frame = std::string("atlasmind watch: ") + e.what() + "\n(retrying every " + formatReal(interval) +
              " s)\n";
      try {
        // Released in the reverse order of creation, because the client was built on *comp and the
        // component on *naming.
        areas.reset();
      } catch (...) {
      }
      comp.reset();
      naming.reset();
    }
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char clock[32];
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&now));
    if (terminal) std::cout << "\x1b[H\x1b[2J";
    std::cout << "atlasmind watch " << name << " at " << g.naming << ", " << clock << " (Ctrl-C ends)\n"
              << frame << (terminal ? "" : "\n") << std::flush;
    // Runs after a failed pass as well, which makes the refresh interval the retry interval
    // announced in the frame.
    pauseFor(interval);
  }
  return exitOk;
}

// Fetches the component's whole map, or the window the user gave, and writes it as one image file.
// The configuration is read in both cases, because the closing message needs the cell size even
// when the window replaces origin and extent.
int mapCommand(const GlobalOptions& g, const std::string& name, const MapOptions& options)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  MapClient map(orb, comp);
  const RTC::OGMapConfig c = map.config();
  double x = c.origin.position.x, y = c.origin.position.y;
  CORBA::ULong width = c.width, height = c.height;
  // The window holds x, y, width and height in that order. The check for an empty map applies just
  // to the full map, whose size comes from the component.
  if (options.window) {
    x = (*options.window)[0];
    y = (*options.window)[1];
    width = static_cast<CORBA::ULong>((*options.window)[2]);
    height = static_cast<CORBA::ULong>((*options.window)[3]);
  } else if (width == 0 || height == 0) {
    throw ToolError(comp.name() + " holds no map (" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                    " cells): is it active, and can it open its area-info file? (`atlasmind status " +
                    comp.name() + "` shows filename)");
  }
  // Progress for maps that take more than one request.
  const std::uint64_t band = options.bandCells > 0 ? options.bandCells : defaultBandCells(options.asFloat);
  // Widened before multiplying: 70000 x 70000 cells are 4900000000, more than 32 bits can hold.
  const bool large = static_cast<std::uint64_t>(width) * height > band;
  // Descriptor 2, because progress goes to stderr and stdout keeps the final message. On a
  // terminal the line is rewritten in place; elsewhere a single notice has been printed instead.
  const bool terminal = ::isatty(2) != 0;
  if (large && !terminal)
    std::cerr << "atlasmind map: fetching " << width << " x " << height << " cells in bands\n";
  auto progress = [&](CORBA::ULong rows) {
    // Testing large first also guards the division, as a height of 0 can never make the map large.
    // At 250 of 1000 rows it shows 25%, and the line break comes with the last row.
    if (large && terminal)
      std::cerr << "\ratlasmind map: " << rows << " of " << height << " rows ("
                << static_cast<int>(100.0 * rows / height) << "%)" << (rows == height ? "\n" : "") << std::flush;
  };
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (options.asFloat) {
    // The floats are handed to the writer in the map's own row order; the flip below is done for
    // the byte image alone.
    const auto cells = map.floats(x, y, width, height, progress, options.bandCells);
    writePfm(options.out, w, h, cells);
  } else {
    const auto cells = map.bytes(x, y, width, height, progress, options.bandCells);
    std::vector<std::uint8_t> grey(cells.size());
    // Picture rows run top-down; map rows run up from the origin.
    for (std::size_t r = 0; r < height; ++r)
      for (std::size_t k = 0; k < width; ++k) {
        const std::uint8_t v = cells[r * width + k];
        // With a height of 3, map row 0 lands in picture row 2 and row 2 in picture row 0. Cell
        // values from 0 to 100 go through occupancyGrey; anything above gets the fixed grey 205.
        grey[(height - 1 - r) * width + k] = v <= 100 ? occupancyGrey(v) : 205;
      }
    if (options.png) writePngGrey(options.out, w, h, grey);
    else writePgm(options.out, w, h, grey);
  }
  std::cout << "wrote " << options.out << ": " << width << " x " << height << " cells from (" << formatReal(x)
            << ", " << formatReal(y) << "), cell size " << formatReal(c.xScale) << " x " << formatReal(c.yScale)
            << "\n";
  return exitOk;
}

// Gathers the map and the areas of one component into a Site that the caller can use after the ORB
// and the clients made here are gone. The two are read one after the other, so they are not a
// single snapshot.
Site fetchSite(const GlobalOptions& g, const std::string& name)
{
  Orb orb(orbOptions(g));
  NamingTree naming(orb, g.naming);
  RemoteComponent comp(orb, naming, name);
  Site site;
  {
    MapClient map(orb, comp);
    site.map.mapconfig = map.config();
    const auto& c = site.map.mapconfig;
    // The configuration supplies both origin and size, so it must be read first. The callback is
    // empty because this fetch shows no progress.
    const auto cells = map.bytes(c.origin.position.x, c.origin.position.y, c.width, c.height, [](CORBA::ULong) {});
    // The sequence gets its length before the loop, since writing to an element beyond the current
    // length is not allowed.
    site.map.cells.length(static_cast<CORBA::ULong>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) site.map.cells[static_cast<CORBA::ULong>(i)] = cells[i];
  }
  AreaClient areas(orb, comp);
  VORN::TimedAreaInfo_var info = areas.get();
  // Assigned into site while info still owns the reply, which is released when the function
  // returns.
  site.areas = info.in();
  return site;
}

} // namespace atlasmind::tools
