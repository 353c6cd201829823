/*
 * Places an RT object of the test process in a naming service, so that tools can find it, read its
 * profile and connect to its ports. The constructor activates the servant and binds its reference;
 * the add functions then create ports and hand their references to the servant, which reports them
 * from then on. The destructor takes the name away first, then the ports, then the servant. The
 * two free functions do the sending for an output port: they read the target's reference and the
 * byte order from the stored connector profiles and call put() on the target directly.
 */
#include "PeerComponent.h"

#include <client/DataSamples.h>

#include <gtest/gtest.h>

#include <omniORB4/cdrStream.h>

#include <mutex>

namespace e2e {

// The CORBA object behind PeerComponent. The ORB may run its operations on threads of its own
// while the test thread adds ports, so access to the port list goes through the mutex.
class PeerComponent::Servant : public virtual POA_RTC::RTObject
{
public:
  explicit Servant(const std::string& instance) : instance_(instance) {}

  // Growing the sequence by one keeps its earlier elements. The new element releases its reference
  // when the sequence goes, so it is given a duplicate and the caller keeps its own.
  void add(RTC::PortService_ptr port)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const CORBA::ULong n = ports_.length();
    ports_.length(n + 1);
    ports_[n] = RTC::PortService::_duplicate(port);
  }

  // By the CORBA mapping the caller owns the returned structure, and the structure owns its
  // strings. That is why it is allocated anew on each call and filled with string_dup copies.
  RTC::ComponentProfile* get_component_profile() override
  {
    auto* p = new RTC::ComponentProfile();
    p->instance_name = CORBA::string_dup(instance_.c_str());
    p->type_name = CORBA::string_dup("PeerComponent");
    p->description = CORBA::string_dup("");
    p->version = CORBA::string_dup("1.0.0");
    p->vendor = CORBA::string_dup("test.example.org");
    p->category = CORBA::string_dup("Test");
    p->parent = RTC::RTObject::_nil();
    return p;
  }
  // Returns a copy made under the lock, so a port added while the reply is being sent does not
  // disturb it.
  RTC::PortServiceList* get_ports() override
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return new RTC::PortServiceList(ports_);
  }
  // This and the next three answer with an empty list, since a CORBA operation must not return a
  // null pointer for a sequence.
  RTC::ExecutionContextList* get_owned_contexts() override { return new RTC::ExecutionContextList(); }
  RTC::ExecutionContextList* get_participating_contexts() override { return new RTC::ExecutionContextList(); }
  SDOPackage::OrganizationList* get_owned_organizations() override { return new SDOPackage::OrganizationList(); }
  SDOPackage::OrganizationList* get_organizations() override { return new SDOPackage::OrganizationList(); }

  // What a connecting tool never needs.
  RTC::ReturnCode_t initialize() override { return refuse(); }
  RTC::ReturnCode_t finalize() override { return refuse(); }
  // Raises the exception like its neighbours, so a caller gets an error here and not the answer
  // false.
  CORBA::Boolean is_alive(RTC::ExecutionContext_ptr) override { return refuse(); }
  RTC::ReturnCode_t exit() override { return refuse(); }
  RTC::ExecutionContextHandle_t attach_context(RTC::ExecutionContext_ptr) override { return refuse(); }
  RTC::ReturnCode_t detach_context(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ExecutionContext_ptr get_context(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ExecutionContextHandle_t get_context_handle(RTC::ExecutionContext_ptr) override { return refuse(); }
  RTC::ReturnCode_t on_initialize() override { return refuse(); }
  RTC::ReturnCode_t on_finalize() override { return refuse(); }
  RTC::ReturnCode_t on_startup(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_shutdown(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_activated(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_deactivated(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_aborting(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_error(RTC::ExecutionContextHandle_t) override { return refuse(); }
  RTC::ReturnCode_t on_reset(RTC::ExecutionContextHandle_t) override { return refuse(); }
  char* get_sdo_id() override { return refuse(); }
  char* get_sdo_type() override { return refuse(); }
  SDOPackage::DeviceProfile* get_device_profile() override { return refuse(); }
  SDOPackage::ServiceProfileList* get_service_profiles() override { return refuse(); }
  SDOPackage::ServiceProfile* get_service_profile(const char*) override { return refuse(); }
  SDOPackage::SDOService_ptr get_sdo_service(const char*) override { return refuse(); }
  SDOPackage::Configuration_ptr get_configuration() override { return refuse(); }
  SDOPackage::Monitoring_ptr get_monitoring() override { return refuse(); }
  SDOPackage::NVList* get_status_list() override { return refuse(); }
  CORBA::Any* get_status(const char*) override { return refuse(); }

private:
  // Converts to whatever type a return statement needs and throws during that conversion. One
  // refuse() therefore serves operations that return codes, pointers and booleans alike, and none
  // of them needs a made-up value. The remote caller receives NO_IMPLEMENT.
  struct Refusal
  {
    template <class T>
    operator T() const
    {
      throw CORBA::NO_IMPLEMENT();
    }
  };
  static Refusal refuse() { return {}; }

  std::string instance_;
  std::mutex mutex_;
  // Guarded by mutex_. Ports are appended and not taken out again while the servant lives.
  RTC::PortServiceList ports_;
};

PeerComponent::PeerComponent(const testsupport::NamingService& naming, const std::string& instance)
  : instance_(instance), servant_(new Servant(instance))
{
  PortableServer::POA_ptr poa = peer::poa();
  // The POA takes its own reference to the servant. The one that came with new stays with this
  // object until the destructor drops it.
  oid_ = poa->activate_object(servant_);
  CORBA::Object_var obj = poa->id_to_reference(oid_);
  CORBA::Object_var ns = peer::orb()->string_to_object(naming.corbaloc().c_str());
  root_ = CosNaming::NamingContext::_narrow(ns);
  CosNaming::Name context;
  context.length(1);
  context[0].id = CORBA::string_dup(testsupport::hostName().c_str());
  context[0].kind = CORBA::string_dup("host_cxt");
  // Another component on the same host may have created the host context already. Either way it
  // exists afterwards, which is what the two-part name below needs.
  try {
    CosNaming::NamingContext_var made = root_->bind_new_context(context);
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
  }
  // Starts from the host context's name and appends the instance, giving the full path from the
  // root. It is kept as a member because the destructor unbinds by the same path.
  bound_ = context;
  bound_.length(2);
  bound_[1].id = CORBA::string_dup(instance.c_str());
  bound_[1].kind = CORBA::string_dup("rtc");
  // Unlike bind, rebind replaces a binding of the same name, so one left by an earlier peer does
  // not make this fail.
  root_->rebind(bound_, obj);
}

PeerComponent::~PeerComponent()
{
  // The naming service may have ended before this object does. An exception that left the
  // destructor would end the test program, so it is dropped here and the rest of the clean-up
  // still runs.
  try {
    root_->unbind(bound_);
  } catch (const CORBA::Exception&) {
  }
  ports_.clear();
  try {
    peer::poa()->deactivate_object(oid_);
  } catch (const CORBA::Exception&) {
  }
  // Gives up the reference from new. The servant is deleted once the POA has let go of its own
  // reference as well.
  servant_->_remove_ref();
}

// The interface list stays empty, because a data port announces its transport through the dataport
// properties. The returned reference remains valid when more ports are added: the vector may move
// its pointers, but not the ports they point to.
peer::PeerPort& PeerComponent::addOutPort(const std::string& name, const std::string& dataType)
{
  SDOPackage::NVList props;
  props.length(5);
  props[0] = peer::nv("port.port_type", "DataOutPort");
  props[1] = peer::nv("dataport.data_type", dataType);
  props[2] = peer::nv("dataport.subscription_type", "flush,new,periodic");
  props[3] = peer::nv("dataport.dataflow_type", "push,pull");
  props[4] = peer::nv("dataport.interface_type", "corba_cdr");
  ports_.emplace_back(
    new peer::PeerPort(peer::clientOrb(), new atlasmind::client::DataOutPortServant(instance_ + "." + name, props,
                                                                                    RTC::PortInterfaceProfileList())));
  // Until this call the port exists but get_ports() does not list it, so a tool cannot find it
  // through the component.
  servant_->add(ports_.back()->ref());
  return *ports_.back();
}

// Here the required interface is part of the port profile itself, with its type and instance name,
// which is where a service port differs from the data port above.
peer::PeerPort& PeerComponent::addConsumerPort(const std::string& name, const std::string& type,
                                               const std::string& instanceName)
{
  const RTC::PortInterfaceProfileList ifaces = atlasmind::client::requiredInterface(type, instanceName);
  SDOPackage::NVList props;
  props.length(1);
  props[0] = peer::nv("port.port_type", "CorbaPort");
  ports_.emplace_back(new peer::PeerPort(peer::clientOrb(), instance_ + "." + name, props, ifaces));
  servant_->add(ports_.back()->ref());
  return *ports_.back();
}

OpenRTM::PortStatus writeOn(peer::PeerPort& out, const VORN::TimedPersonsGlobalPosition& sample)
{
  const RTC::ConnectorProfile c = out.servant().lastStored();
  const std::string ior = peer::property(c.properties, "dataport.corba_cdr.inport_ior");
  CORBA::Object_var obj = peer::orb()->string_to_object(ior.c_str());
  OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(obj);
  // Starts with an empty buffer that grows as needed. The second argument asks for cleared memory,
  // so padding bytes between aligned fields are zero.
  cdrMemoryStream stream(0, true);
  // True selects little endian. Only a value that begins with "big" gives big endian: "big" and
  // "big,little" do, while "little" and a missing property both give little.
  stream.setByteSwapFlag(peer::property(c.properties, "dataport.serializer.cdr.endian").rfind("big", 0) != 0);
  sample >>= stream;
  OpenRTM::CdrData data;
  data.length(static_cast<CORBA::ULong>(stream.bufSize()));
  const auto* bytes = static_cast<const CORBA::Octet*>(stream.bufPtr());
  for (CORBA::ULong i = 0; i < data.length(); ++i) data[i] = bytes[i];
  return inport->put(data);
}

void writeToAll(peer::PeerPort& out, const VORN::TimedPersonsGlobalPosition& sample)
{
  RTC::ConnectorProfileList_var list = out.servant().get_connector_profiles();
  // The sample is encoded anew for each connection, as two of them can have agreed on different
  // byte orders. With no connection the loop does nothing and the test goes on.
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const SDOPackage::NVList& props = list[i].properties;
    CORBA::Object_var obj =
      peer::orb()->string_to_object(peer::property(props, "dataport.corba_cdr.inport_ior").c_str());
    OpenRTM::InPortCdr_var inport = OpenRTM::InPortCdr::_narrow(obj);
    const bool little = peer::property(props, "dataport.serializer.cdr.endian").rfind("big", 0) != 0;
    // An EXPECT, so one input port that refuses the sample does not keep it from the others. The
    // message names the connector concerned.
    EXPECT_EQ(inport->put(atlasmind::client::encodePersons(sample, little)), OpenRTM::PORT_OK) << list[i].name.in();
  }
}

} // namespace e2e
