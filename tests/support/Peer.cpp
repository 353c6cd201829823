/*
 * Plays the other side of a component's ports, with one ORB shared by all callers. PersonsWriter
 * offers a data port, connects it, and takes the byte order and the in port's reference from the
 * profile that comes back; write() then pushes serialized samples to that reference, so connect()
 * must succeed first. consume() connects a service port in a similar way and returns the
 * provider's object.
 */
#include "Peer.h"

#include <omniORB4/cdrStream.h>

#include <stdexcept>
#include <thread>

namespace peer {

atlasmind::client::Orb& clientOrb()
{
  // Never destroyed: servants and references of the tests may outlive any
  // order of static destruction.
  static auto* instance = [] {
    // The endpoint names no port number, which leaves the choice of a free one to the ORB. The
    // message limit is 256 MiB.
    atlasmind::client::OrbOptions options;
    options.endpoint = "giop:tcp:127.0.0.1:";
    options.maxMessageSize = 268435456;
    return new atlasmind::client::Orb(options);
  }();
  return *instance;
}

CORBA::ORB_ptr orb()
{
  return clientOrb().orb();
}

PortableServer::POA_ptr poa()
{
  return clientOrb().poa();
}

CORBA::Object_ptr resolve(const std::string& corbaloc, const std::string& name, std::chrono::milliseconds timeout)
{
  return atlasmind::client::resolveWhenBound(clientOrb(), corbaloc, name, timeout);
}

SDOPackage::ConfigurationSet defaultSetWith(const std::string& name, const std::string& value)
{
  SDOPackage::ConfigurationSet set;
  set.id = CORBA::string_dup("default");
  set.description = CORBA::string_dup("");
  set.configuration_data.length(1);
  set.configuration_data[0] = nv(name, value);
  return set;
}

// A missing property and an empty one look the same to the caller.
std::string property(const SDOPackage::NVList& list, const std::string& name)
{
  return atlasmind::client::stringProperty(list, name).value_or("");
}

PersonsWriter::PersonsWriter()
{
  // The port offers more subscription and dataflow types than connect() asks for, which is always
  // flush and push.
  SDOPackage::NVList props;
  props.length(5);
  props[0] = nv("port.port_type", "DataOutPort");
  props[1] = nv("dataport.data_type", "IDL:VORN/TimedPersonsGlobalPosition:1.0");
  props[2] = nv("dataport.subscription_type", "flush,new,periodic");
  props[3] = nv("dataport.dataflow_type", "push,pull");
  props[4] = nv("dataport.interface_type", "corba_cdr");
  port_.reset(new PeerPort(
    clientOrb(), new atlasmind::client::DataOutPortServant("Tracker0.out", props, RTC::PortInterfaceProfileList())));
}

RTC::ReturnCode_t PersonsWriter::connect(RTC::PortService_ptr inPort, const std::string& endian, bool theirsFirst,
                                         const std::vector<std::pair<std::string, std::string>>& extra)
{
  // Takes a reference of its own, so the caller keeps the one it passed in.
  theirs_ = RTC::PortService::_duplicate(inPort);
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("tracker_persons");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  RTC::PortService_ptr mine = port_->ref();
  // The port at index 0 is the one whose connect() is called below, so theirsFirst decides both
  // the order and the callee.
  prof.ports[theirsFirst ? 1 : 0] = RTC::PortService::_duplicate(mine);
  prof.ports[theirsFirst ? 0 : 1] = RTC::PortService::_duplicate(inPort);
  CORBA::ULong n = 0;
  // Room for the largest case, cut to what was used afterwards: with no endian and one extra, 6
  // slots are reserved and 5 remain.
  prof.properties.length(static_cast<CORBA::ULong>(5 + extra.size()));
  prof.properties[n++] = nv("dataport.data_type", "IDL:VORN/TimedPersonsGlobalPosition:1.0");
  prof.properties[n++] = nv("dataport.interface_type", "corba_cdr");
  prof.properties[n++] = nv("dataport.dataflow_type", "push");
  prof.properties[n++] = nv("dataport.subscription_type", "flush");
  if (!endian.empty()) prof.properties[n++] = nv("dataport.serializer.cdr.endian", endian);
  for (const auto& [key, value] : extra) prof.properties[n++] = nv(key, value);
  prof.properties.length(n);

  // A tool calls connect() on the port it names first.
  RTC::ReturnCode_t rc = theirsFirst ? inPort->connect(prof) : mine->connect(prof);
  // After a refusal the members keep their former values.
  if (rc != RTC::RTC_OK) return rc;
  // connect() updates the profile in place, so it now holds what the ports added, including the
  // reference read below.
  profile_ = prof;
  const std::string order = property(prof.properties, "dataport.serializer.cdr.endian");
  // Only the start of the value counts: "big,little" selects big endian, while "little,big" or no
  // value selects little.
  little_ = order.rfind("big", 0) != 0;
  const std::string ior = property(prof.properties, "dataport.corba_cdr.inport_ior");
  CORBA::Object_var obj = orb()->string_to_object(ior.c_str());
  inport_ = OpenRTM::InPortCdr::_narrow(obj);
  return rc;
}

OpenRTM::PortStatus PersonsWriter::write(const VORN::TimedPersonsGlobalPosition& sample)
{
  // The second argument zeroes the buffer, so alignment padding has a defined value. The byte
  // order must be set before marshalling; true asks for little endian, and bytes are swapped only
  // if the host differs.
  cdrMemoryStream stream(0, true);
  stream.setByteSwapFlag(little_);
  sample >>= stream;
  const auto* p = static_cast<const unsigned char*>(stream.bufPtr());
  return writeRaw(std::vector<unsigned char>(p, p + stream.bufSize()));
}

// Sends the bytes as they stand, without checking that they form a sample.
OpenRTM::PortStatus PersonsWriter::writeRaw(const std::vector<unsigned char>& bytes)
{
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(bytes.size()));
  for (CORBA::ULong i = 0; i < data.length(); ++i) data[i] = bytes[i];
  return inport_->put(data);
}

RTC::ReturnCode_t PersonsWriter::disconnect()
{
  return theirs_->disconnect(profile_.connector_id);
}

CORBA::Object_ptr consume(RTC::PortService_ptr provider, const std::string& owner, const std::string& instance,
                          const std::string& type, std::vector<std::unique_ptr<PeerPort>>& keep)
{
  // The consumer's port is stored in the caller's vector, so it lives on after this function
  // returns and for as long as the caller keeps it.
  const RTC::PortInterfaceProfileList ifaces = atlasmind::client::requiredInterface(type, instance);
  SDOPackage::NVList props;
  props.length(1);
  props[0] = nv("port.port_type", "CorbaPort");
  keep.emplace_back(new PeerPort(clientOrb(), "Planner0." + instance, props, ifaces));
  RTC::PortService_ptr mine = keep.back()->ref();

  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("planner_service");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  prof.ports[0] = RTC::PortService::_duplicate(provider);
  prof.ports[1] = RTC::PortService::_duplicate(mine);
  prof.properties.length(1);
  prof.properties[0] = nv("port.port_type", "CorbaPort");
  const RTC::ReturnCode_t rc = provider->connect(prof);
  if (rc != RTC::RTC_OK) throw std::runtime_error("service port refused the connection: " + std::to_string(rc));

  // What a consumer with the same type and instance names looks for; the
  // provider also publishes the same reference under its own port's key.
  RTC::ConnectorProfile seen = keep.back()->servant().lastStored();
  const std::string ior = property(seen.properties, "port." + type + "." + instance);
  // The _var releases the returned profile at the end of the statement, by which time the name has
  // been copied.
  const std::string portName = std::string(RTC::PortProfile_var(provider->get_port_profile())->name);
  // Uses the port name after its last dot: owner "A0", port "A0.svc", type "T" and instance "I"
  // give "A0.port.svc.provided.T.I". A name without a dot is used whole, since npos + 1 is 0.
  const std::string ownKey =
    owner + ".port." + portName.substr(portName.rfind('.') + 1) + ".provided." + type + "." + instance;
  // Both keys must hold the same stringified reference; one alone is not enough.
  if (ior.rfind("IOR:", 0) != 0 || property(seen.properties, ownKey) != ior)
    throw std::runtime_error("connector profile lacks the provider's reference under port." + type + "." + instance +
                             " and " + ownKey);
  return orb()->string_to_object(ior.c_str());
}

VORN::TimedPersonsGlobalPosition persons(std::initializer_list<std::pair<double, double>> points)
{
  VORN::TimedPersonsGlobalPosition s;
  // A CORBA sequence does not grow on indexing, so its length is set before the points are filled
  // in, in the order given.
  s.data.length(static_cast<CORBA::ULong>(points.size()));
  CORBA::ULong i = 0;
  for (const auto& [x, y] : points) {
    s.data[i].x = x;
    s.data[i].y = y;
    ++i;
  }
  return s;
}

} // namespace peer
