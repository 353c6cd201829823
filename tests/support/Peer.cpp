#include "Peer.h"

#include <omniORB4/cdrStream.h>

#include <stdexcept>
#include <thread>

namespace peer {

namespace {

struct Orb
{
  CORBA::ORB_var orb;
  PortableServer::POA_var poa;
  Orb()
  {
    const char* options[][2] = {{"giopMaxMsgSize", "268435456"}, {"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    int argc = 0;
    orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    poa = PortableServer::POA::_narrow(obj);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
  }
};

Orb& theOrb()
{
  static Orb instance;
  return instance;
}

CosNaming::Name parseName(const std::string& text)
{
  CosNaming::Name name;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    const std::string part = text.substr(start, slash - start);
    const std::size_t dot = part.rfind('.');
    name.length(name.length() + 1);
    auto& comp = name[name.length() - 1];
    comp.id = CORBA::string_dup(dot == std::string::npos ? part.c_str() : part.substr(0, dot).c_str());
    comp.kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
    start = slash + 1;
  }
  return name;
}

} // namespace

CORBA::ORB_ptr orb() { return theOrb().orb.in(); }
PortableServer::POA_ptr poa() { return theOrb().poa.in(); }

CORBA::Object_ptr resolve(const std::string& corbaloc, const std::string& name, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string lastError = "not bound";
  for (;;) {
    try {
      CORBA::Object_var obj = orb()->string_to_object(corbaloc.c_str());
      CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
      return root->resolve(parseName(name));
    } catch (const CORBA::Exception& e) {
      lastError = e._name();
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("could not resolve " + name + " at " + corbaloc + ": " + lastError);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

CORBA::Any stringAny(const std::string& s)
{
  CORBA::Any a;
  a <<= s.c_str();
  return a;
}

SDOPackage::NameValue nv(const char* name, const std::string& value)
{
  SDOPackage::NameValue v;
  v.name = CORBA::string_dup(name);
  v.value = stringAny(value);
  return v;
}

std::string property(const SDOPackage::NVList& list, const std::string& name)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (name == static_cast<const char*>(list[i].name)) {
      const char* s = nullptr;
      if (list[i].value >>= s) return s;
      return "";
    }
  }
  return "";
}

bool hasProperty(const SDOPackage::NVList& list, const std::string& name)
{
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (name == static_cast<const char*>(list[i].name)) return true;
  return false;
}

class PeerPort::Servant : public virtual POA_RTC::PortService
{
public:
  Servant(const std::string& name, const SDOPackage::NVList& properties,
          const RTC::PortInterfaceProfileList& interfaces)
  {
    profile_.name = CORBA::string_dup(name.c_str());
    profile_.interfaces = interfaces;
    profile_.properties = properties;
  }

  void setRef(RTC::PortService_ptr ref)
  {
    std::lock_guard<std::mutex> g(mutex_);
    ref_ = RTC::PortService::_duplicate(ref);
    profile_.port_ref = RTC::PortService::_duplicate(ref);
  }

  RTC::PortProfile* get_port_profile() override;
  RTC::ConnectorProfileList* get_connector_profiles() override;
  RTC::ConnectorProfile* get_connector_profile(const char* connector_id) override;
  RTC::ReturnCode_t connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t disconnect(const char* connector_id) override;
  RTC::ReturnCode_t disconnect_all() override;
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& connector_profile) override;
  RTC::ReturnCode_t notify_disconnect(const char* connector_id) override;
  RTC::ConnectorProfile stored();

private:
  RTC::PortService_ptr self()
  {
    std::lock_guard<std::mutex> g(mutex_);
    return RTC::PortService::_duplicate(ref_);
  }

  std::mutex mutex_;
  RTC::PortProfile profile_;
  RTC::PortService_var ref_;
};

PeerPort::PeerPort(const std::string& name, const SDOPackage::NVList& properties,
                   const RTC::PortInterfaceProfileList& interfaces)
    : servant_(new Servant(name, properties, interfaces))
{
  oid_ = poa()->activate_object(servant_);
  servant_->_remove_ref(); // the POA holds the servant from here on
  CORBA::Object_var obj = poa()->id_to_reference(oid_);
  ref_ = RTC::PortService::_narrow(obj);
  servant_->setRef(ref_);
}

PeerPort::~PeerPort()
{
  try {
    poa()->deactivate_object(oid_);
  } catch (...) {
    // Already gone with the ORB.
  }
}

RTC::ConnectorProfile PeerPort::stored() { return servant_->stored(); }

RTC::PortProfile* PeerPort::Servant::get_port_profile()
{
  std::lock_guard<std::mutex> g(mutex_);
  return new RTC::PortProfile(profile_);
}

RTC::ConnectorProfileList* PeerPort::Servant::get_connector_profiles()
{
  std::lock_guard<std::mutex> g(mutex_);
  return new RTC::ConnectorProfileList(profile_.connector_profiles);
}

RTC::ConnectorProfile* PeerPort::Servant::get_connector_profile(const char* connector_id)
{
  std::lock_guard<std::mutex> g(mutex_);
  for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i)
    if (std::string(connector_id) == static_cast<const char*>(profile_.connector_profiles[i].connector_id))
      return new RTC::ConnectorProfile(profile_.connector_profiles[i]);
  return new RTC::ConnectorProfile();
}

// As a middleware data port does when a tool calls connect() on it: make up
// the connector id, add the byte-order offer, and start the chain at ports[0].
RTC::ReturnCode_t PeerPort::Servant::connect(RTC::ConnectorProfile& connector_profile)
{
  static int counter = 0;
  if (std::string(connector_profile.connector_id).empty())
    connector_profile.connector_id = CORBA::string_dup(("peer-connector-" + std::to_string(++counter)).c_str());
  if (!hasProperty(connector_profile.properties, "dataport.serializer.cdr.endian")) {
    auto& props = connector_profile.properties;
    props.length(props.length() + 1);
    props[props.length() - 1] = nv("dataport.serializer.cdr.endian", "little,big");
  }
  if (connector_profile.ports.length() == 0) return RTC::BAD_PARAMETER;
  return connector_profile.ports[0]->notify_connect(connector_profile);
}

RTC::ReturnCode_t PeerPort::Servant::disconnect(const char*) { return RTC::UNSUPPORTED; }

RTC::ReturnCode_t PeerPort::Servant::disconnect_all() { return RTC::UNSUPPORTED; }

RTC::ReturnCode_t PeerPort::Servant::notify_connect(RTC::ConnectorProfile& connector_profile)
{
  RTC::ReturnCode_t result = RTC::RTC_OK;
  const auto& ports = connector_profile.ports;
  RTC::PortService_var me = self();
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    if (ports[i]->_is_equivalent(me) && i + 1 < ports.length()) {
      result = ports[i + 1]->notify_connect(connector_profile);
      break;
    }
  }
  std::lock_guard<std::mutex> g(mutex_);
  auto& list = profile_.connector_profiles;
  list.length(list.length() + 1);
  list[list.length() - 1] = connector_profile;
  return result;
}

RTC::ReturnCode_t PeerPort::Servant::notify_disconnect(const char* connector_id)
{
  RTC::ConnectorProfile found;
  bool known = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto& list = profile_.connector_profiles;
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      if (std::string(connector_id) == static_cast<const char*>(list[i].connector_id)) {
        found = list[i];
        known = true;
        for (CORBA::ULong j = i + 1; j < list.length(); ++j) list[j - 1] = list[j];
        list.length(list.length() - 1);
        break;
      }
    }
  }
  if (!known) return RTC::BAD_PARAMETER;
  RTC::PortService_var me = self();
  for (CORBA::ULong i = 0; i < found.ports.length(); ++i) {
    if (found.ports[i]->_is_equivalent(me) && i + 1 < found.ports.length())
      return found.ports[i + 1]->notify_disconnect(connector_id);
  }
  return RTC::RTC_OK;
}

RTC::ConnectorProfile PeerPort::Servant::stored()
{
  std::lock_guard<std::mutex> g(mutex_);
  if (profile_.connector_profiles.length() == 0) return RTC::ConnectorProfile();
  return profile_.connector_profiles[profile_.connector_profiles.length() - 1];
}

PersonsWriter::PersonsWriter()
{
  SDOPackage::NVList props;
  props.length(5);
  props[0] = nv("port.port_type", "DataOutPort");
  props[1] = nv("dataport.data_type", "IDL:VORN/TimedPersonsGlobalPosition:1.0");
  props[2] = nv("dataport.subscription_type", "flush,new,periodic");
  props[3] = nv("dataport.dataflow_type", "push,pull");
  props[4] = nv("dataport.interface_type", "corba_cdr");
  port_.reset(new PeerPort("Tracker0.out", props, RTC::PortInterfaceProfileList()));
}

RTC::ReturnCode_t PersonsWriter::connect(RTC::PortService_ptr inPort, const std::string& endian, bool theirsFirst)
{
  theirs_ = RTC::PortService::_duplicate(inPort);
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("tracker_persons");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  RTC::PortService_var mine = port_->ref();
  prof.ports[theirsFirst ? 1 : 0] = RTC::PortService::_duplicate(mine);
  prof.ports[theirsFirst ? 0 : 1] = RTC::PortService::_duplicate(inPort);
  CORBA::ULong n = 0;
  prof.properties.length(5);
  prof.properties[n++] = nv("dataport.data_type", "IDL:VORN/TimedPersonsGlobalPosition:1.0");
  prof.properties[n++] = nv("dataport.interface_type", "corba_cdr");
  prof.properties[n++] = nv("dataport.dataflow_type", "push");
  prof.properties[n++] = nv("dataport.subscription_type", "flush");
  if (!endian.empty()) prof.properties[n++] = nv("dataport.serializer.cdr.endian", endian);
  prof.properties.length(n);

  // A tool calls connect() on the port it names first.
  RTC::ReturnCode_t rc = theirsFirst ? inPort->connect(prof) : mine->connect(prof);
  if (rc != RTC::RTC_OK) return rc;
  profile_ = prof;
  const std::string order = property(prof.properties, "dataport.serializer.cdr.endian");
  little_ = order.rfind("big", 0) != 0;
  const std::string ior = property(prof.properties, "dataport.corba_cdr.inport_ior");
  CORBA::Object_var obj = orb()->string_to_object(ior.c_str());
  inport_ = OpenRTM::InPortCdr::_narrow(obj);
  return rc;
}

OpenRTM::PortStatus PersonsWriter::write(const VORN::TimedPersonsGlobalPosition& sample)
{
  cdrMemoryStream stream(0, true);
  stream.setByteSwapFlag(little_);
  sample >>= stream;
  const auto* p = static_cast<const unsigned char*>(stream.bufPtr());
  return writeRaw(std::vector<unsigned char>(p, p + stream.bufSize()));
}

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
  RTC::PortInterfaceProfileList ifaces;
  ifaces.length(1);
  ifaces[0].instance_name = CORBA::string_dup(instance.c_str());
  ifaces[0].type_name = CORBA::string_dup(type.c_str());
  ifaces[0].polarity = RTC::REQUIRED;
  SDOPackage::NVList props;
  props.length(1);
  props[0] = nv("port.port_type", "CorbaPort");
  keep.emplace_back(new PeerPort("Planner0." + instance, props, ifaces));
  RTC::PortService_var mine = keep.back()->ref();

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
  RTC::ConnectorProfile seen = keep.back()->stored();
  const std::string ior = property(seen.properties, "port." + type + "." + instance);
  const std::string portName = std::string(RTC::PortProfile_var(provider->get_port_profile())->name);
  const std::string ownKey = owner + ".port." + portName.substr(portName.rfind('.') + 1) + ".provided." + type +
                             "." + instance;
  if (ior.rfind("IOR:", 0) != 0 || property(seen.properties, ownKey) != ior)
    throw std::runtime_error("connector profile lacks the provider's reference under port." + type + "." +
                             instance + " and " + ownKey);
  return orb()->string_to_object(ior.c_str());
}

VORN::TimedPersonsGlobalPosition persons(std::initializer_list<std::pair<double, double>> points)
{
  VORN::TimedPersonsGlobalPosition s;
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
