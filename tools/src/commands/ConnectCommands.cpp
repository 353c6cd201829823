// `atlasmind connect` and `disconnect`: a connection between two components'
// ports, made as a connecting tool makes it.
#include "Command.h"
#include "OptionChecks.h"
#include "Remote.h"
#include "Target.h"
#include "ToolError.h"

#include <client/DataSamples.h>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace atlasmind::tools {

namespace {

// What the command line gave, shared by connect and disconnect: both resolve `ends` through
// openEnds, connect alone reads the connector settings, and disconnect alone reads `id`. An empty
// string or a zero means the option was not given.
struct ConnectOptions
{
  std::vector<std::string> ends;       // one or two of NAME[:PORT]
  std::vector<std::string> properties; // key=value connector properties
  std::string endian;                  // little or big; empty: the ports agree
  long bufferLength = 0;               // dataport.buffer.length; 0: the port's own
  std::string subscription;            // flush, new or periodic; empty: new
  std::string name;                    // connector name; empty: made from the ports
  std::string id;                      // disconnect: this connector only
};

// Tells whether a port's advertised list accepts every value. The test ignores case and looks for
// "any" anywhere in the text, so "corba_cdr, Any" counts as well.
bool hasAny(const std::string& advertised)
{
  std::string lower;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold.
  for (char c : advertised) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find("any") != std::string::npos;
}

// One side of the connection, filled in steps: `target` from the command line, `comp` by
// openComponent, then `port` and `profile` together by openNamedPort or pickPort. The methods read
// `profile`, so they may be called only after that last step.
struct End
{
  Target target;
  std::unique_ptr<RemoteComponent> comp;
  RTC::PortService_var port;
  RTC::PortProfile_var profile;

  // A port that does not state its type becomes "?", which equals none of the kinds compared
  // below, so such a port is refused rather than guessed at.
  std::string kind() const { return stringProperty(profile->properties, "port.port_type").value_or("?"); }
  std::string label() const { return profile->name.in(); }
  // "Planner0.port.AreaInfoService": the prefix of the keys a service port
  // reads and writes in a connector profile.
  std::string keyPrefix() const
  {
    // The word "port" goes in at the first dot: "Planner0.areas" splits into "Planner0" and
    // ".areas" and gives "Planner0.port.areas". A name without a dot, such as "areas", gives
    // "port.areas".
    const std::string name = label();
    const auto dot = name.find('.');
    return dot == std::string::npos ? "port." + name : name.substr(0, dot) + ".port" + name.substr(dot);
  }
};

// The pairs of interfaces that a service connection between a and b joins:
// each required interface with a provided one of the same type, of the same
// instance name when there is one.
struct InterfacePair
{
  // These pointers reach into the two ends and their profiles. A pair is valid only while both
  // ends exist and keep the same profile.
  const End* consumer;
  const RTC::PortInterfaceProfile* required;
  const End* provider;
  const RTC::PortInterfaceProfile* provided;
};

// Goes through the ports twice with the roles swapped, because either side may require what the
// other provides. A required interface without a provider of its type is left out, so an empty
// result means that nothing can be joined.
std::vector<InterfacePair> interfacePairs(const End& a, const End& b)
{
  std::vector<InterfacePair> pairs;
  for (const End* consumer : {&a, &b}) {
    const End* provider = consumer == &a ? &b : &a;
    const auto& need = consumer->profile->interfaces;
    const auto& have = provider->profile->interfaces;
    for (CORBA::ULong i = 0; i < need.length(); ++i) {
      if (need[i].polarity != RTC::REQUIRED) continue;
      const RTC::PortInterfaceProfile* best = nullptr;
      for (CORBA::ULong k = 0; k < have.length(); ++k) {
        if (have[k].polarity != RTC::PROVIDED || std::string(have[k].type_name) != need[i].type_name.in()) continue;
        // The first provider of the right type is kept as a fallback, and one with the same
        // instance name replaces it. If "b" is needed and "a" and "b" are offered, "a" is taken
        // first and then gives way to "b"; if only "a" is offered, "a" stays.
        if (best == nullptr || std::string(have[k].instance_name) == need[i].instance_name.in()) best = &have[k];
      }
      if (best != nullptr) pairs.push_back({consumer, &need[i], provider, best});
    }
  }
  return pairs;
}

// Tells whether `candidate` could be connected to the port of `named`. Data ports are judged by
// direction alone, and their data types are compared later in dataConnector; service ports need at
// least one interface pair.
bool complementary(const End& named, const RTC::PortProfile& candidate)
{
  End probe;
  // The probe gets its own copy of the profile because its _var frees what it holds, while the
  // candidate still belongs to the caller. Its other members stay empty, which is enough since
  // kind() and interfacePairs read only the profile.
  probe.profile = new RTC::PortProfile(candidate);
  const std::string a = named.kind(), b = probe.kind();
  if (a == "DataOutPort") return b == "DataInPort";
  if (a == "DataInPort") return b == "DataOutPort";
  if (a == "CorbaPort" && b == "CorbaPort") return !interfacePairs(named, probe).empty();
  return false;
}

// Looks the component up at most once per end, so callers need not know whether it is open
// already.
void openComponent(client::Orb& orb, End& end)
{
  if (!end.comp) end.comp = std::make_unique<RemoteComponent>(findComponent(orb, end.target));
}

// Requires a port name in the target. The profile is fetched together with the port, because all
// later decisions read the profile.
void openNamedPort(client::Orb& orb, End& end)
{
  openComponent(orb, end);
  end.port = end.comp->port(end.target.port);
  end.profile = end.comp->call("get_port_profile", [&] { return end.port->get_port_profile(); });
}

// The one port of `end`'s component that fits `other`.
void pickPort(client::Orb& orb, End& end, const End& other)
{
  openComponent(orb, end);
  RTC::RTObject_ptr rtc = end.comp->object();
  RTC::PortServiceList_var ports = end.comp->call("get_ports", [&] { return rtc->get_ports(); });
  std::vector<CORBA::ULong> fits;
  std::string all;
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var pp = end.comp->call("get_port_profile", [&] { return ports[i]->get_port_profile(); });
    // Every port name is collected, fitting or not, so that both error messages below can show the
    // user what there is to choose from.
    all += (all.empty() ? "" : ", ") + std::string(pp->name.in());
    if (complementary(other, pp.in())) {
      fits.push_back(i);
      // Only the first fit is stored, but the loop goes on so that a second one is noticed and
      // reported as ambiguous. The reference is duplicated because the one in the list is released
      // together with `ports`.
      if (fits.size() == 1) {
        end.port = RTC::PortService::_duplicate(ports[i]);
        end.profile = pp;
      }
    }
  }
  if (fits.empty())
    throw ToolError(end.comp->name() + " has no port that fits " + other.label() + " (" + other.kind() +
                    "); its ports: " + (all.empty() ? "none" : all));
  if (fits.size() > 1)
    throw UsageError("several ports of " + end.comp->name() + " fit " + other.label() + "; name one as " +
                     end.target.name + ":PORT (its ports: " + all + ")");
}

// Both ends, in the order the user gave them. With one end, the other is
// Atlasmind0 in the same naming service.
std::vector<End> openEnds(client::Orb& orb, const GlobalOptions& g, const ConnectOptions& options)
{
  // This and the other usage checks come before any component is looked up, so a malformed command
  // fails without touching the network.
  if (options.ends.empty() || options.ends.size() > 2)
    throw UsageError("give one or two ends, each NAME:PORT (for example Tracker0.rtc:out Atlasmind0:persons)");
  std::vector<End> ends(2);
  ends[0].target = parseTarget(g, options.ends[0]);
  if (options.ends.size() == 2) {
    ends[1].target = parseTarget(g, options.ends[1]);
  } else {
    // The empty port name sends this end through pickPort below, just like an end typed without
    // :PORT.
    ends[1].target = Target{ends[0].target.naming, defaultComponent, ""};
  }
  // pickPort chooses by comparison with the other end's profile, so one named port is needed to
  // start from.
  if (ends[0].target.port.empty() && ends[1].target.port.empty())
    throw UsageError("name the port of at least one end, as NAME:PORT (for example Tracker0.rtc:out)");
  // Named ports are opened in a pass of their own before any port is picked. With "Atlasmind0
  // Tracker0.rtc:out" the second end must be open before the first can be matched against it; 1 -
  // i is the index of the other end.
  for (End& e : ends)
    if (!e.target.port.empty()) openNamedPort(orb, e);
  for (std::size_t i = 0; i < 2; ++i)
    if (ends[i].target.port.empty()) pickPort(orb, ends[i], ends[1 - i]);
  return ends;
}

// Overwrites the value of an existing key where it stands, or appends the pair. Going through this
// instead of addStringProperty keeps a key from appearing twice when the user overrides a default.
void setProperty(SDOPackage::NVList& list, const std::string& key, const std::string& value)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (key == list[i].name.in()) {
      list[i].value <<= value.c_str();
      return;
    }
  addStringProperty(list, key, value);
}

// What the user asked for with --property, in order; later ones win.
void addUserProperties(SDOPackage::NVList& list, const std::vector<std::string>& properties)
{
  for (const std::string& p : properties) {
    // The first "=" separates key and value, so "a=b=c" sets "a" to "b=c", and "a=" sets an empty
    // value. A missing "=" or an empty key is refused.
    const auto eq = p.find('=');
    if (eq == std::string::npos || eq == 0)
      throw UsageError("--property '" + p + "' is not key=value (for example dataport.buffer.length=16)");
    setProperty(list, p.substr(0, eq), p.substr(eq + 1));
  }
}

// Each port that advertises a choice must offer what the connector asks.
void checkOffered(const End& end, const SDOPackage::NVList& connector)
{
  for (const char* key : {"dataport.interface_type", "dataport.dataflow_type", "dataport.subscription_type"}) {
    const auto asked = stringProperty(connector, key);
    const auto offered = stringProperty(end.profile->properties, key);
    // A choice is tested only when the connector asks for one and the port advertises a list. A
    // port that says nothing about a key is not held to it.
    if (!asked || !offered || hasAny(*offered)) continue;
    bool found = false;
    for (const std::string& o : splitList(*offered)) found |= o == *asked;
    // substr(9) drops the nine characters of "dataport.", so the message reads
    // "subscription_type", for example.
    if (!found)
      throw ToolError(end.label() + " does not offer " + std::string(key).substr(9) + " " + *asked + " (it offers " +
                      *offered + ")");
  }
}

// Builds the connector for a data connection and hands the agreed data type back in `type`. The
// caller must already have sorted the ends by direction, since the type match and its error
// message treat `out` as the sender.
SDOPackage::NVList dataConnector(const End& out, const End& in, const ConnectOptions& options, std::string& type)
{
  const std::string sends = stringProperty(out.profile->properties, "dataport.data_type").value_or("");
  const std::string takes = stringProperty(in.profile->properties, "dataport.data_type").value_or("");
  type = client::matchingDataType(sends, takes);
  if (type.empty())
    throw ToolError("the data types do not match: " + out.label() + " sends " + (sends.empty() ? "(none)" : sends) +
                    ", " + in.label() + " takes " + (takes.empty() ? "(none)" : takes));
  // The type as the output port announces it, 1.0 name or repository ID.
  SDOPackage::NVList props =
    client::pushConnectorProperties(type, options.subscription.empty() ? "new" : options.subscription, options.endian);
  // Zero leaves the key out altogether, so the port's own buffer length stays in force.
  if (options.bufferLength > 0)
    addStringProperty(props, "dataport.buffer.length", std::to_string(options.bufferLength));
  // The user's properties go in after the defaults so that they win, and before checkOffered so
  // that an overridden choice is also compared with what both ports offer.
  addUserProperties(props, options.properties);
  checkOffered(out, props);
  checkOffered(in, props);
  return props;
}

// Builds the connector for a service connection: one property per interface pair, mapping the
// consumer's key to the provider's. The type names are gathered in `joined` for the caller's
// message.
SDOPackage::NVList serviceConnector(const End& a, const End& b, const ConnectOptions& options, std::string& joined)
{
  const auto pairs = interfacePairs(a, b);
  if (pairs.empty())
    throw ToolError("no interface that " + a.label() + " or " + b.label() +
                    " requires is provided by the other (compare `atlasmind status` of both)");
  SDOPackage::NVList props;
  addStringProperty(props, "port.port_type", "CorbaPort");
  // Consumers whose instance name differs from the provider's find the
  // reference through this mapping; equal names also match without it.
  for (const InterfacePair& p : pairs) {
    // For a type T the entry reads, for example, "Planner0.port.areas.required.T.x" =
    // "Atlasmind0.port.AreaInfoService.provided.T.y". The consumer's side is the key and the
    // provider's side is the value.
    const std::string need = p.consumer->keyPrefix() + ".required." + std::string(p.required->type_name) + "." +
                             std::string(p.required->instance_name);
    const std::string have = p.provider->keyPrefix() + ".provided." + std::string(p.provided->type_name) + "." +
                             std::string(p.provided->instance_name);
    addStringProperty(props, need, have);
    joined += (joined.empty() ? "" : ", ") + std::string(p.provided->type_name);
  }
  addUserProperties(props, options.properties);
  return props;
}

// Tells whether `port` is one of the connector's ends. The references are compared as CORBA
// objects, because two references to one port need not be the same pointer.
bool joins(const RTC::ConnectorProfile& c, RTC::PortService_ptr port)
{
  for (CORBA::ULong i = 0; i < c.ports.length(); ++i) {
    try {
      // A comparison that raises a CORBA exception counts as no match and the search goes on, so
      // one bad reference does not hide a match further along.
      if (c.ports[i]->_is_equivalent(port)) return true;
    } catch (const CORBA::Exception&) {
    }
  }
  return false;
}

// Settles everything that can be refused locally before it changes anything: the ports, their
// kinds, the properties, and whether the two are joined already. Only then is the remote connect()
// called.
int connect(const GlobalOptions& g, const ConnectOptions& options)
{
  // Declared before the ends, so that it is destroyed after the remote references they hold.
  Orb orb(orbOptions(g));
  std::vector<End> ends = openEnds(orb, g, options);
  const End& first = ends[0];
  const End& second = ends[1];
  const std::string k0 = first.kind(), k1 = second.kind();

  SDOPackage::NVList props;
  std::string what;
  if ((k0 == "DataOutPort" && k1 == "DataInPort") || (k0 == "DataInPort" && k1 == "DataOutPort")) {
    // The user may give the ends in either order, so they are sorted here by direction. `first`
    // and `second` keep the typed order for the messages and for the connect() call.
    const End& out = k0 == "DataOutPort" ? first : second;
    const End& in = k0 == "DataOutPort" ? second : first;
    std::string type;
    props = dataConnector(out, in, options, type);
    what = "data type " + type;
  } else if (k0 == "CorbaPort" && k1 == "CorbaPort") {
    std::string joined;
    props = serviceConnector(first, second, options, joined);
    what = "service " + joined;
  } else {
    throw ToolError("cannot connect " + first.label() + " (" + k0 + ") with " + second.label() + " (" + k1 +
                    "): a data output port connects to a data input port, a service port to a service port");
  }

  // Asking one port is enough, because a connector's profile lists the ports it joins. A second
  // connection between the same two ports is refused even under another name.
  RTC::ConnectorProfileList_var existing =
    first.comp->call("get_connector_profiles", [&] { return first.port->get_connector_profiles(); });
  for (CORBA::ULong i = 0; i < existing->length(); ++i)
    if (joins(existing[i], second.port))
      throw ToolError(first.label() + " and " + second.label() + " are already connected (connector " +
                      std::string(existing[i].name) + ", id " + std::string(existing[i].connector_id) +
                      "); `atlasmind disconnect` them first");

  RTC::ConnectorProfile profile;
  const std::string name = options.name.empty() ? first.label() + "_" + second.label() : options.name;
  profile.name = CORBA::string_dup(name.c_str());
  // The id is left empty for the ports to fill in. connect() takes the profile as an in-out
  // argument, so the id printed below is the one that came back.
  profile.connector_id = CORBA::string_dup("");
  profile.ports.length(2);
  // The sequence releases its references when the profile is destroyed, so it is given duplicates,
  // and the ends keep their own.
  profile.ports[0] = RTC::PortService::_duplicate(first.port);
  profile.ports[1] = RTC::PortService::_duplicate(second.port);
  profile.properties = props;
  // As a connecting tool does: connect() on the port named first.
  const RTC::ReturnCode_t rc = first.comp->call("connect", [&] { return first.port->connect(profile); });
  if (rc != RTC::RTC_OK)
    throw ToolError("connecting " + first.label() + " with " + second.label() + " failed: " + first.label() +
                    " answered " + returnCodeName(rc));
  std::cout << "connected " << first.label() << " with " << second.label() << " as " << name << " (id "
            << profile.connector_id.in() << "): " << what;
  // The first byte order of the list is the one the samples travel in.
  if (auto endian = stringProperty(profile.properties, "dataport.serializer.cdr.endian"))
    if (!splitList(*endian).empty()) std::cout << ", " << splitList(*endian)[0] << " endian";
  std::cout << "\n";
  return exitOk;
}

// Removes every connection between the two ports, or just the one whose id was given. An end
// without a port is worked out by the same matching as for connect.
int disconnect(const GlobalOptions& g, const ConnectOptions& options)
{
  Orb orb(orbOptions(g));
  std::vector<End> ends = openEnds(orb, g, options);
  const End& first = ends[0];
  const End& second = ends[1];
  RTC::ConnectorProfileList_var existing =
    first.comp->call("get_connector_profiles", [&] { return first.port->get_connector_profiles(); });
  int done = 0;
  for (CORBA::ULong i = 0; i < existing->length(); ++i) {
    const RTC::ConnectorProfile& c = existing[i];
    // The port may have connections to other peers as well; those are passed over, as are
    // connectors with another id when --id is given.
    if (!joins(c, second.port) || (!options.id.empty() && options.id != c.connector_id.in())) continue;
    const std::string id = c.connector_id.in();
    const RTC::ReturnCode_t rc = first.comp->call("disconnect", [&] { return first.port->disconnect(id.c_str()); });
    // The first refusal ends the command. Connections undone before it stay undone, and each has
    // already been reported on its own line.
    if (rc != RTC::RTC_OK)
      throw ToolError("disconnecting " + id + " failed: " + first.label() + " answered " + returnCodeName(rc));
    std::cout << "disconnected " << first.label() << " from " << second.label() << " (" << c.name.in() << ", id " << id
              << ")\n";
    ++done;
  }
  // Finding nothing to undo is an error, so a mistyped port or id does not look like success.
  if (done == 0)
    throw ToolError("no connection between " + first.label() + " and " + second.label() +
                    (options.id.empty() ? "" : " with id " + options.id));
  return exitOk;
}

// Shared by both commands so that they accept the ends alike. CLI11 enforces the count of one or
// two here, ahead of the check in openEnds.
void addEnds(CLI::App* sub, ConnectOptions& o)
{
  sub->add_option("ENDS", o.ends, "NAME:PORT, one or two of them, in either order")->required()->expected(1, 2);
}

} // namespace

// The defaults shown in the help come from empty fields: dataConnector turns an empty subscription
// into "new", and connect() makes up a missing name.
Command connectCommand(CLI::App& app)
{
  auto o = std::make_shared<ConnectOptions>();
  auto* sub = app.add_subcommand("connect", "connect two ports, e.g. a tracker's output to persons");
  sub->footer("  atlasmind connect Tracker0.rtc:out                 Tracker0's out to Atlasmind0's persons\n"
              "  atlasmind connect Atlasmind0:persons Tracker0:out  the same, Atlasmind's port first\n"
              "  atlasmind connect Atlasmind0:AreaInfoService Planner0:areas\n"
              "An end without :PORT takes its component's one port that fits the other end; with one end, the other\n"
              "is Atlasmind0. Data ports: the data type is the one the output port announces, as a type name (1.0\n"
              "peers) or a repository ID (1.1 and 1.2 peers), and must match the input port's; corba_cdr, push,\n"
              "subscription new. Service ports: each required interface is joined to a provided one of the same type.\n"
              "NAME may be an address: /127.0.0.1:2809/myhost.host_cxt/Tracker0.rtc:out.");
  addEnds(sub, *o);
  sub->add_option("--property", o->properties, "connector property key=value (may repeat; wins over the ones below)");
  sub->add_option("--endian", o->endian, "byte order of the samples (default: the ports agree)")
    ->check(CLI::IsMember({"little", "big"}));
  // The smallest length accepted is 1, which leaves 0 free to mean "not given" in bufferLength.
  sub->add_option("--buffer", o->bufferLength, "length of the input port's buffer, in samples")
    ->check(wholeNumber(1, 1L << 20));
  sub->add_option("--subscription", o->subscription, "flush, new (default) or periodic")
    ->check(CLI::IsMember({"flush", "new", "periodic"}));
  sub->add_option("--name", o->name, "connector name (default: the two port names joined by _)");
  return {sub, [o](const GlobalOptions& g) { return connect(g, *o); }};
}

// Uses the same options type as connect but registers only the ends and --id, so the other fields
// keep their defaults.
Command disconnectCommand(CLI::App& app)
{
  auto o = std::make_shared<ConnectOptions>();
  auto* sub = app.add_subcommand("disconnect", "undo the connections between two ports");
  sub->footer("The ends are given as for connect, in either order; with one end, the other is Atlasmind0.");
  addEnds(sub, *o);
  sub->add_option("--id", o->id, "only the connection with this connector id");
  return {sub, [o](const GlobalOptions& g) { return disconnect(g, *o); }};
}

} // namespace atlasmind::tools
