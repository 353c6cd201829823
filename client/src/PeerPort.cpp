/*
 * Gives the client CORBA ports of its own, so that it can be joined to a component's ports as
 * their peer. PortServant keeps a port profile and its connectors under a mutex and passes connect
 * and disconnect notices along the ports of a connector; derived servants step in through offer
 * and accept. PeerPort ties a servant's registration in the POA to its own lifetime, and
 * Connection does the same for a connector made by the component's port. A PeerPort must outlive
 * its Connection, because closing calls back into it.
 */
#include <client/PeerPort.h>

#include <client/Error.h>
#include <client/NameValue.h>
#include <client/Names.h>

#include <unistd.h>

#include <iostream>
#include <random>

namespace atlasmind::client {

// The process id tells clients running at the same time on one host apart: process 4711 becomes
// "atlasmind4711".
std::string clientInstanceName()
{
  return "atlasmind" + std::to_string(::getpid());
}

SDOPackage::NVList dataPortProperties(const std::string& portType, const std::string& dataType,
                                      const std::string& subscription)
{
  SDOPackage::NVList p;
  addStringProperty(p, "port.port_type", portType);
  addStringProperty(p, "dataport.data_type", dataType);
  addStringProperty(p, "dataport.subscription_type", subscription);
  addStringProperty(p, "dataport.dataflow_type", "push");
  addStringProperty(p, "dataport.interface_type", "corba_cdr");
  return p;
}

SDOPackage::NVList pushConnectorProperties(const std::string& dataType, const std::string& subscription,
                                           const std::string& endian)
{
  SDOPackage::NVList p;
  addStringProperty(p, "dataport.data_type", dataType);
  addStringProperty(p, "dataport.interface_type", "corba_cdr");
  addStringProperty(p, "dataport.dataflow_type", "push");
  addStringProperty(p, "dataport.subscription_type", subscription);
  if (!endian.empty()) addStringProperty(p, "dataport.serializer.cdr.endian", endian);
  return p;
}

RTC::PortInterfaceProfileList requiredInterface(const std::string& typeName, const std::string& instanceName)
{
  RTC::PortInterfaceProfileList interfaces;
  interfaces.length(1);
  // The profile's string members take ownership of a plain char*, hence the copies.
  interfaces[0].instance_name = CORBA::string_dup(instanceName.c_str());
  interfaces[0].type_name = CORBA::string_dup(typeName.c_str());
  interfaces[0].polarity = RTC::REQUIRED;
  return interfaces;
}

PortServant::PortServant(const std::string& name, const SDOPackage::NVList& properties,
                         const RTC::PortInterfaceProfileList& interfaces)
{
  profile_.name = CORBA::string_dup(name.c_str());
  profile_.interfaces = interfaces;
  profile_.properties = properties;
  profile_.port_ref = RTC::PortService::_nil();
  profile_.owner = RTC::RTObject::_nil();
}

// Three references come out of this: one for `self_`, one for the profile and one that the caller
// must release. If the activation throws, `oid_` stays null, which release relies on.
RTC::PortService_ptr PortServant::activate(PortableServer::POA_ptr poa)
{
  poa_ = PortableServer::POA::_duplicate(poa);
  oid_ = poa->activate_object(this);
  CORBA::Object_var obj = poa->id_to_reference(oid_);
  std::lock_guard<std::mutex> lock(mutex_);
  self_ = RTC::PortService::_narrow(obj);
  profile_.port_ref = RTC::PortService::_duplicate(self_);
  return RTC::PortService::_duplicate(self_);
}

void PortServant::release()
{
  // What the deactivation needs moves into locals first, since dropping the reference may delete
  // this object. Call release once, in place of delete.
  PortableServer::POA_var poa = poa_._retn();
  PortableServer::ObjectId* const activated = oid_._retn(); // null when the activation failed
  PortableServer::ObjectId_var id = activated;
  // From here on only the POA holds the servant (or nobody, if it was never
  // activated, and it is gone): not a member is touched after this.
  _remove_ref();
  if (CORBA::is_nil(poa) || activated == nullptr) return;
  try {
    poa->deactivate_object(id.in());
  } catch (const CORBA::Exception&) {
    // Already gone with the POA.
  }
}

// Builds 32 random hex digits with dashes before the digits at 8, 12, 16 and 20, which gives the
// UUID grouping 8-4-4-4-12.
std::string PortServant::newConnectorId()
{
  std::random_device device;
  std::mt19937_64 random(device());
  const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += hex[random() % 16];
  }
  return id;
}

RTC::PortProfile* PortServant::get_port_profile()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return new RTC::PortProfile(profile_);
}

RTC::ConnectorProfileList* PortServant::get_connector_profiles()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return new RTC::ConnectorProfileList(profile_.connector_profiles);
}

RTC::ConnectorProfile* PortServant::get_connector_profile(const char* connector_id)
{
  // An unknown id yields an empty profile, because a CORBA operation may not return null for a
  // struct.
  auto* out = new RTC::ConnectorProfile();
  find(connector_id, *out);
  return out;
}

bool PortServant::find(const std::string& id, RTC::ConnectorProfile& out)
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i)
    if (id == profile_.connector_profiles[i].connector_id.in()) {
      out = profile_.connector_profiles[i];
      return true;
    }
  return false;
}

// notify_connect appends, so the last entry is the most recent connection; with none stored, an
// empty profile is returned.
RTC::ConnectorProfile PortServant::lastStored()
{
  std::lock_guard<std::mutex> lock(mutex_);
  const auto& list = profile_.connector_profiles;
  return list.length() == 0 ? RTC::ConnectorProfile() : list[list.length() - 1];
}

void PortServant::forget(const std::string& id)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto& list = profile_.connector_profiles;
  // The sequence has no erase, so the entries to keep are copied in their order. An unknown id
  // changes nothing.
  RTC::ConnectorProfileList kept;
  for (CORBA::ULong i = 0; i < list.length(); ++i)
    if (id != list[i].connector_id.in()) {
      kept.length(kept.length() + 1);
      kept[kept.length() - 1] = list[i];
    }
  list = kept;
}

// The result tells whether this port is in the connector; `following` is nil if it is the last.
// With ports A, this, B it is true and B; with A, this it is true and nil; with A, B it is false
// and nil.
bool PortServant::next(const RTC::ConnectorProfile& profile, RTC::PortService_var& following)
{
  RTC::PortService_var self;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    self = RTC::PortService::_duplicate(self_);
  }
  following = RTC::PortService::_nil();
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i)
    if (profile.ports[i]->_is_equivalent(self)) {
      if (i + 1 < profile.ports.length()) following = RTC::PortService::_duplicate(profile.ports[i + 1]);
      return true;
    }
  return false;
}

RTC::ReturnCode_t PortServant::connect(RTC::ConnectorProfile& connector_profile)
{
  if (connector_profile.connector_id.in()[0] == '\0')
    connector_profile.connector_id = CORBA::string_dup(newConnectorId().c_str());
  RTC::ConnectorProfile known;
  if (find(connector_profile.connector_id.in(), known)) return RTC::PRECONDITION_NOT_MET;
  offer(connector_profile);
  if (connector_profile.ports.length() == 0) return RTC::BAD_PARAMETER;
  try {
    // The first port may be this one, and peers may call back while the chain runs. The mutex is
    // not recursive, so it must not be held across this call.
    const RTC::ReturnCode_t rc = connector_profile.ports[0]->notify_connect(connector_profile);
    // Undoes what ports along the chain may have stored before one of them failed. The caller
    // still gets the code of the failed connect.
    if (rc != RTC::RTC_OK) disconnect(connector_profile.connector_id.in());
    return rc;
  } catch (const CORBA::Exception&) {
    return RTC::BAD_PARAMETER;
  }
}

RTC::ReturnCode_t PortServant::notify_connect(RTC::ConnectorProfile& connector_profile)
{
  // What this port needs from its peers comes back in the profile once the
  // ports after it have published.
  RTC::PortService_var following;
  if (!next(connector_profile, following)) return RTC::BAD_PARAMETER;
  RTC::ReturnCode_t rc = RTC::RTC_OK;
  if (!CORBA::is_nil(following)) {
    try {
      rc = following->notify_connect(connector_profile);
    } catch (const CORBA::Exception&) {
      rc = RTC::RTC_ERROR;
    }
  }
  // A repeated notice for the same id replaces the old entry instead of adding a second. The
  // profile is stored even after a failure further on, so that disconnect can still find it.
  forget(connector_profile.connector_id.in());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = profile_.connector_profiles;
    list.length(list.length() + 1);
    list[list.length() - 1] = connector_profile;
  }
  // The derived servant sees the profile when the ports after this one have succeeded, with their
  // properties filled in.
  return rc != RTC::RTC_OK ? rc : accept(connector_profile);
}

RTC::ReturnCode_t PortServant::disconnect(const char* connector_id)
{
  RTC::ConnectorProfile profile;
  if (!find(connector_id, profile)) return RTC::BAD_PARAMETER;
  // The first port that answers takes the notice and passes it on, and its return code ends the
  // loop. If ports[0] is gone, ports[1] starts the chain instead.
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    try {
      return profile.ports[i]->notify_disconnect(connector_id);
    } catch (const CORBA::Exception&) {
      // Try the next port of the connection.
    }
  }
  // No port of the connection answers: it is gone everywhere else.
  forget(connector_id);
  return RTC::RTC_ERROR;
}

RTC::ReturnCode_t PortServant::disconnect_all()
{
  // Works on a copy, since disconnecting removes entries from the stored list. A failure does not
  // stop the loop; the last one is returned.
  RTC::ConnectorProfileList_var list = get_connector_profiles();
  RTC::ReturnCode_t rc = RTC::RTC_OK;
  for (CORBA::ULong i = 0; i < list->length(); ++i) {
    const RTC::ReturnCode_t r = disconnect(list[i].connector_id.in());
    if (r != RTC::RTC_OK) rc = r;
  }
  return rc;
}

RTC::ReturnCode_t PortServant::notify_disconnect(const char* connector_id)
{
  RTC::ConnectorProfile profile;
  if (!find(connector_id, profile)) return RTC::BAD_PARAMETER;
  RTC::ReturnCode_t rc = RTC::RTC_OK;
  RTC::PortService_var following;
  if (next(profile, following) && !CORBA::is_nil(following)) {
    try {
      rc = following->notify_disconnect(connector_id);
    } catch (const CORBA::Exception&) {
      rc = RTC::RTC_ERROR;
    }
  }
  // Done after the ports behind have been told, and even if one failed, so a dead peer leaves no
  // stale entry here. A second notice for this id gets BAD_PARAMETER.
  forget(connector_id);
  return rc;
}

void DataOutPortServant::offer(RTC::ConnectorProfile& profile)
{
  // Applies when connect is called on this port: without a byte order from the caller, both are
  // offered and the receiver may choose.
  if (!hasProperty(profile.properties, "dataport.serializer.cdr.endian"))
    addStringProperty(profile.properties, "dataport.serializer.cdr.endian", "little,big");
}

PeerPort::PeerPort(Orb& orb, const std::string& name, const SDOPackage::NVList& properties,
                   const RTC::PortInterfaceProfileList& interfaces)
  : PeerPort(orb, new PortServant(name, properties, interfaces))
{
}

// Takes over the creator's reference to `servant`, also when it throws, so the caller must not
// release it.
PeerPort::PeerPort(Orb& orb, PortServant* servant) : servant_(servant)
{
  try {
    ref_ = servant_->activate(orb.poa());
  } catch (...) {
    servant_->release(); // no destructor runs for a constructor that throws
    throw;
  }
}

// The POA keeps the servant until the calls still running on it (the
// component may be notifying it) have returned.
PeerPort::~PeerPort()
{
  servant_->release();
}

Connection::Connection(RemoteComponent& component, const std::string& portName, RTC::PortService_ptr theirs,
                       RTC::PortService_ptr ours, const std::string& connectorName,
                       const SDOPackage::NVList& properties)
  : component_(component), portName_(portName), theirs_(RTC::PortService::_duplicate(theirs))
{
  profile_.name = CORBA::string_dup(connectorName.c_str());
  // An empty id asks the connecting port to make one. It comes back in `profile_`, which connect
  // updates, and close needs it.
  profile_.connector_id = CORBA::string_dup("");
  profile_.ports.length(2);
  // Our port stands first, so the notice starts here: it can add properties before the component's
  // port sees them, and it reads that port's answers on the way back.
  profile_.ports[0] = RTC::PortService::_duplicate(ours);
  profile_.ports[1] = RTC::PortService::_duplicate(theirs);
  profile_.properties = properties;
  const RTC::ReturnCode_t rc =
    component.call("connect on port " + portName, [&] { return theirs_->connect(profile_); });
  if (rc != RTC::RTC_OK)
    throw Error("port " + portName + " of " + component.name() + " refused the connection: " + returnCodeName(rc));
  open_ = true;
}

void Connection::close()
{
  if (!open_) return;
  // Cleared before the call, so a close that failed is not tried again by the destructor.
  open_ = false;
  const std::string id = profile_.connector_id.in();
  RTC::ReturnCode_t rc = RTC::RTC_OK;
  try {
    rc = theirs_->disconnect(id.c_str());
  } catch (const CORBA::TRANSIENT&) {
    return; // the component's process has gone, and its end of the connection with it
  } catch (const CORBA::COMM_FAILURE&) {
    return;
  } catch (const CORBA::OBJECT_NOT_EXIST&) {
    return;
  } catch (const CORBA::Exception& e) {
    throw Error("disconnect on port " + portName_ + " of " + component_.name() + " failed: " + describe(e));
  }
  if (rc != RTC::RTC_OK)
    throw Error("port " + portName_ + " of " + component_.name() + " did not disconnect " + id + ": " +
                returnCodeName(rc));
}

Connection::~Connection()
{
  // A destructor must not throw, so a failure is printed. Callers who need to know of it call
  // close themselves.
  try {
    close();
  } catch (const std::exception& e) {
    std::cerr << "atlasmind: " << e.what() << '\n';
  }
}

} // namespace atlasmind::client
