#include <rtm/PortBase.h>

#include <chrono>
#include <thread>
#include <vector>

#include <uuid/uuid.h>

#include <coil/stringutil.h>
#include <rtm/Manager.h>
#include <rtm/PortNVList.h>

namespace RTC {

namespace {

std::string newConnectorId()
{
  uuid_t uuid;
  uuid_generate(uuid);
  // The text form of a UUID has 36 characters; the last place is for the terminating null.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

// The ORB may hold a connection from an earlier peer at the same address
// (a short-lived tool whose port number a new one took): the first call on
// it meets that connection's end, and goes again once on a fresh one. The
// port operations may be repeated: connectors are stored and dropped by id.
CORBA::Boolean callAgainOnce(void*, CORBA::ULong retries, const CORBA::COMM_FAILURE&)
{
  return retries == 0;
}

} // namespace

PortBase::PortBase(const char* name)
{
  const std::string portName = name != nullptr ? name : "";
  // "unknown" stands in for the instance name until setOwner replaces it.
  m_profile.name = CORBA::string_dup(("unknown." + portName).c_str());
  m_profile.owner = RTObject::_nil();

  Manager& manager = Manager::instance();
  m_orb = CORBA::ORB::_duplicate(manager.getORB());
  m_poa = PortableServer::POA::_duplicate(manager.getPOA());
  // Must be read before activation, because the POA takes a reference of its own while the servant
  // is active. deactivateAndWait later waits for the count to fall back to this value.
  m_idleRefCount = _refcount_value();
  m_oid = m_poa->activate_object(this);
  CORBA::Object_var obj = m_poa->id_to_reference(m_oid.in());
  m_objref = RTC::PortService::_narrow(obj.in());
  m_profile.port_ref = RTC::PortService::_duplicate(m_objref.in());
}

PortBase::~PortBase()
{
  // Port kinds deactivate their own servants in their destructors; here
  // only the port service itself is left.
  std::lock_guard<std::mutex> lock(m_deactivateMutex);
  // Skipped when deactivate has already done the work, so the servant is taken down only once.
  if (!m_deactivated) {
    m_deactivated = true;
    deactivateAndWait(this, m_oid.in(), m_idleRefCount, 5000);
  }
}

// ---------------------------------------------------------------------------
// Remote operations

PortProfile* PortBase::get_port_profile()
{
  // This probes peers over the network, so a plain query can block for a while and can change the
  // connector list.
  pruneDeadConnectors();
  return copyPortProfile();
}

ConnectorProfileList* PortBase::get_connector_profiles()
{
  pruneDeadConnectors();
  std::lock_guard<std::mutex> lock(m_profileMutex);
  return new ConnectorProfileList(m_profile.connector_profiles);
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id)
{
  ConnectorProfile_var result = new ConnectorProfile;
  // For an unknown id the caller gets a newly constructed profile rather than a null pointer or an
  // error.
  findConnector(connector_id != nullptr ? connector_id : "", result.inout());
  return result._retn();
}

ReturnCode_t PortBase::connect(ConnectorProfile& connector_profile)
{
  std::string id = static_cast<const char*>(connector_profile.connector_id);
  if (id.empty()) {
    id = newConnectorId();
    // The new id is written back into the profile, so that every port in the chain and the caller
    // see the same one.
    connector_profile.connector_id = id.c_str();
  } else if (isKnownConnector(id)) {
    return PRECONDITION_NOT_MET;
  }
  if (connector_profile.ports.length() == 0 || CORBA::is_nil(connector_profile.ports[0])) {
    return BAD_PARAMETER;
  }
  try {
    // The chain starts at the first port of the list, which need not be this one; this port then
    // takes its turn through its own notify_connect.
    RTC::PortService_var first = boundedPeer(connector_profile.ports[0], kPeerCallTimeoutMs);
    const ReturnCode_t result = first->notify_connect(connector_profile);
    // An error may come from any port along the chain, while others have already stored the
    // connector, so it is taken down again by its id.
    if (result != RTC_OK) disconnect(id.c_str());
    return result;
  } catch (...) {
    // Undo whatever part of the chain was set up before the failure.
    disconnect(id.c_str());
    return BAD_PARAMETER;
  }
}

ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile)
{
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  if (id.empty()) return BAD_PARAMETER;

  // Results of publishing, passing on and subscribing. A failed step does not stop the later ones,
  // and the first failure in this order is returned.
  ReturnCode_t results[3] = {RTC_OK, RTC_OK, RTC_OK};

  long limit = -1;
  const std::string limitText = m_properties.getProperty("connection_limit", "-1");
  if (!coil::stringTo(limit, limitText.c_str())) limit = -1;
  // A negative or unreadable limit means no limit. The connector being set up is not counted, so
  // notifying it again does not use up another place: with a limit of 1, one other connector is
  // enough to refuse, and a limit of 0 refuses all.
  if (limit >= 0 && connectorCount(id) >= limit) {
    results[0] = RTC_ERROR;
  } else {
    try {
      results[0] = publishInterfaces(connector_profile);
    } catch (...) {
      results[0] = RTC_ERROR;
    }
  }

  // Comes between publishing and subscribing: the profile is passed by reference and returns with
  // what the later ports added. For ports A, B, C the order is publish A, B, C, then subscribe C,
  // B, A.
  if (connector_profile.ports.length() > 1) results[1] = connectNext(connector_profile);

  try {
    results[2] = subscribeInterfaces(connector_profile);
  } catch (...) {
    results[2] = RTC_ERROR;
  }

  // Stored even when a step failed, so that the disconnect that cleans the
  // failed connection up finds it here and passes it on along the ports.
  storeConnector(connector_profile);

  for (ReturnCode_t result : results) {
    if (result != RTC_OK) return result;
  }
  return RTC_OK;
}

ReturnCode_t PortBase::disconnect(const char* connector_id)
{
  const std::string id = connector_id != nullptr ? connector_id : "";
  ConnectorProfile cprof;
  if (!findConnector(id, cprof)) return BAD_PARAMETER;

  ReturnCode_t result = RTC_ERROR;
  bool answered = false;
  // Stops at the first port that answers, even with an error, since that port passes the call on
  // itself. For ports A, B, C with A gone, B is called and goes on to C. If none answers, the
  // result stays RTC_ERROR.
  for (CORBA::ULong i = 0; i < cprof.ports.length() && !answered; ++i) {
    if (CORBA::is_nil(cprof.ports[i])) continue;
    try {
      RTC::PortService_var port = boundedPeer(cprof.ports[i], kPeerCallTimeoutMs);
      result = port->notify_disconnect(id.c_str());
      answered = true;
    } catch (...) {
      // That port is gone; the next one in the list carries the chain.
    }
  }
  // The chain ends at or passes through this port; if the answering port
  // did not know the connector (it had already dropped it), this side would
  // otherwise keep it for good.
  dropConnector(id);
  return result;
}

ReturnCode_t PortBase::disconnect_all()
{
  // The ids are collected first because disconnect changes the list and locks m_profileMutex,
  // which must not be held here. One failure does not stop the rest; the first one is returned.
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(m_profileMutex);
    for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
      ids.emplace_back(static_cast<const char*>(m_profile.connector_profiles[i].connector_id));
    }
  }
  ReturnCode_t result = RTC_OK;
  for (const std::string& id : ids) {
    const ReturnCode_t r = disconnect(id.c_str());
    if (r != RTC_OK && result == RTC_OK) result = r;
  }
  return result;
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id)
{
  const std::string id = connector_id != nullptr ? connector_id : "";
  ConnectorProfile cprof;
  if (!findConnector(id, cprof)) return BAD_PARAMETER;
  // The later ports are told before this one unsubscribes. Whatever they answer, the connector is
  // removed here, and their result is only passed back.
  const ReturnCode_t result = disconnectNext(cprof);
  try {
    unsubscribeInterfaces(cprof);
  } catch (...) {
  }
  eraseConnector(id);
  return result;
}

// ---------------------------------------------------------------------------
// Local interface

const char* PortBase::getName() const
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  // The pointer belongs to m_profile and is valid only until setOwner replaces the name.
  return m_profile.name;
}

std::string PortBase::getPortName() const
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  const std::string name = static_cast<const char*>(m_profile.name);
  // Takes what follows the last dot, so "comp0.in" gives "in". A port name with a dot in it would
  // be cut: "comp0.a.b" gives "b".
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Asks the owner for its instance name, without holding m_profileMutex as the owner may be remote.
// A nil owner or a failed call leaves "unknown".
void PortBase::setOwner(RTObject_ptr owner)
{
  std::string instanceName = "unknown";
  try {
    if (!CORBA::is_nil(owner)) {
      ComponentProfile_var profile = owner->get_component_profile();
      instanceName = static_cast<const char*>(profile->instance_name);
    }
  } catch (...) {
  }
  setOwner(owner, instanceName);
}

void PortBase::setOwner(RTObject_ptr owner, const std::string& instanceName)
{
  // Read before locking, because getPortName takes the same mutex. Only the part before the port
  // name changes: "unknown.in" becomes "comp0.in".
  const std::string portName = getPortName();
  std::lock_guard<std::mutex> lock(m_profileMutex);
  m_profile.owner = RTObject::_duplicate(owner);
  m_profile.name = CORBA::string_dup((instanceName + "." + portName).c_str());
}

PortService_ptr PortBase::getPortRef() const
{
  // The reference stays owned by the port; a caller that wants to keep it must duplicate it.
  return m_objref.in();
}

const PortProfile& PortBase::getPortProfile() const
{
  return m_profile;
}

PortProfile* PortBase::copyPortProfile() const
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  // A full copy made under the lock, which the caller owns and must free.
  return new PortProfile(m_profile);
}

coil::Properties& PortBase::getProperties()
{
  return m_properties;
}

void PortBase::appendProperty(const char* key, const char* value)
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  PortNV::appendString(m_profile.properties, key != nullptr ? key : "", value != nullptr ? value : "");
}

void PortBase::activateInterfaces() {}

void PortBase::deactivateInterfaces() {}

// Empty because the only servant at this level, the port service, is handled by deactivate itself.
void PortBase::deactivateServants() {}

void PortBase::deactivate()
{
  // Held during the whole wait, so a second caller returns only when the first has finished, and
  // then does nothing.
  std::lock_guard<std::mutex> lock(m_deactivateMutex);
  if (m_deactivated) return;
  m_deactivated = true;
  // The port service first, so that no new connection can start while the
  // port kind's servants go.
  deactivateAndWait(this, m_oid.in(), m_idleRefCount, 5000);
  deactivateServants();
}

// Deactivating does not wait for calls in progress, so this polls the reference count until the
// POA has let go of the servant. With an idle count of 1 and 2 while active, it waits for 1. After
// waitMs it returns all the same, without telling the caller; a reference held elsewhere also
// makes it wait that long.
void PortBase::deactivateAndWait(PortableServer::ServantBase* servant, const PortableServer::ObjectId& oid,
                                 CORBA::ULong idleRefCount, unsigned waitMs)
{
  try {
    m_poa->deactivate_object(oid);
  } catch (...) {
    return; // not active (any more), or the POA is gone
  }
  // The POA releases its reference once the last call in progress returns.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (servant->_refcount_value() > idleRefCount && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// ---------------------------------------------------------------------------
// Protocol steps

long PortBase::findSelf(const PortServiceList& ports) const
{
  // Compares references, not names, and gives the position of the first match or -1. A reference
  // that throws is passed over, so one bad entry does not hide this port.
  for (CORBA::ULong i = 0; i < ports.length(); ++i) {
    try {
      if (!CORBA::is_nil(ports[i]) && ports[i]->_is_equivalent(m_objref.in())) {
        return static_cast<long>(i);
      }
    } catch (...) {
    }
  }
  return -1;
}

ReturnCode_t PortBase::connectNext(ConnectorProfile& cprof)
{
  const long self = findSelf(cprof.ports);
  if (self < 0) return BAD_PARAMETER;
  const CORBA::ULong next = static_cast<CORBA::ULong>(self) + 1;
  // The last port ends the chain: in a list of two, position 0 calls port 1, while position 1
  // computes 2 and returns. Unlike disconnectNext, a nil or silent next port is an error here, as
  // a connection needs all its ports.
  if (next >= cprof.ports.length()) return RTC_OK;
  if (CORBA::is_nil(cprof.ports[next])) return BAD_PARAMETER;
  try {
    RTC::PortService_var port = boundedPeer(cprof.ports[next], kPeerCallTimeoutMs);
    return port->notify_connect(cprof);
  } catch (...) {
    return RTC_ERROR;
  }
}

ReturnCode_t PortBase::disconnectNext(const ConnectorProfile& cprof)
{
  const long self = findSelf(cprof.ports);
  if (self < 0) return BAD_PARAMETER;
  const CORBA::ULong next = static_cast<CORBA::ULong>(self) + 1;
  if (next >= cprof.ports.length()) return RTC_OK;
  // A port that does not answer is skipped; the one after it carries on.
  for (CORBA::ULong i = next; i < cprof.ports.length(); ++i) {
    if (CORBA::is_nil(cprof.ports[i])) continue;
    try {
      RTC::PortService_var port = boundedPeer(cprof.ports[i], kPeerCallTimeoutMs);
      // The first answer is final, even an error, because that port has taken over the rest of the
      // chain.
      return port->notify_disconnect(cprof.connector_id);
    } catch (...) {
    }
  }
  return RTC_ERROR;
}

// ---------------------------------------------------------------------------
// The connector list

bool PortBase::findConnector(const std::string& id, ConnectorProfile& copy) const
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
    if (id == static_cast<const char*>(m_profile.connector_profiles[i].connector_id)) {
      // Copied out under the lock, so that callers can work with the profile and call peers
      // without holding it. If nothing matches, copy is left as it was.
      copy = m_profile.connector_profiles[i];
      return true;
    }
  }
  return false;
}

bool PortBase::isKnownConnector(const std::string& id) const
{
  ConnectorProfile unused;
  return findConnector(id, unused);
}

long PortBase::connectorCount(const std::string& excludingId) const
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  long count = 0;
  for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
    if (excludingId != static_cast<const char*>(m_profile.connector_profiles[i].connector_id)) {
      ++count;
    }
  }
  return count;
}

void PortBase::storeConnector(const ConnectorProfile& cprof)
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  ConnectorProfileList& list = m_profile.connector_profiles;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    // An entry with the same id is replaced, which keeps ids unique in the list when a connector
    // is notified again.
    if (std::string(cprof.connector_id) == static_cast<const char*>(list[i].connector_id)) {
      list[i] = cprof;
      return;
    }
  }
  const CORBA::ULong n = list.length();
  list.length(n + 1);
  list[n] = cprof;
}

void PortBase::eraseConnector(const std::string& id)
{
  std::lock_guard<std::mutex> lock(m_profileMutex);
  ConnectorProfileList& list = m_profile.connector_profiles;
  // Closes the gap in place and keeps the order. Removing b from a, b, c leaves a where it is,
  // moves c to position 1 and cuts the length to 2. An unknown id changes nothing.
  CORBA::ULong kept = 0;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (id == static_cast<const char*>(list[i].connector_id)) continue;
    if (kept != i) list[kept] = list[i];
    ++kept;
  }
  list.length(kept);
}

// Removes the connector on this side only, without telling the peers; if the chain has already
// removed it, nothing happens. Unsubscribing needs the profile and so comes before the erase, and
// its failure does not keep the entry alive.
void PortBase::dropConnector(const std::string& id)
{
  ConnectorProfile cprof;
  if (!findConnector(id, cprof)) return;
  try {
    unsubscribeInterfaces(cprof);
  } catch (...) {
  }
  eraseConnector(id);
}

PortService_ptr PortBase::boundedPeer(PortService_ptr port, CORBA::ULong timeoutMs) const
{
  // A private proxy, so that the timeout stays off references that others
  // (the caller of connect, the stored connector profiles) hold.
  CORBA::String_var ior = m_orb->object_to_string(port);
  CORBA::Object_var obj = m_orb->string_to_object(ior.in());
  omniORB::setClientCallTimeout(obj.in(), timeoutMs); // bounds a remote _is_a of the narrow
  omniORB::installCommFailureExceptionHandler(obj.in(), nullptr, &callAgainOnce);
  RTC::PortService_var peer = RTC::PortService::_narrow(obj.in());
  if (!CORBA::is_nil(peer)) {
    omniORB::setClientCallTimeout(peer.in(), timeoutMs);
    omniORB::installCommFailureExceptionHandler(peer.in(), nullptr, &callAgainOnce);
  }
  return peer._retn();
}

bool PortBase::isAlive(PortService_ptr port) const
{
  if (CORBA::is_nil(port)) return false;
  try {
    // This port needs no remote call to know that it is alive. For others, any exception, a
    // time-out included, counts as dead.
    if (port->_is_equivalent(m_objref.in())) return true;
    RTC::PortService_var probe = boundedPeer(port, kPeerPingTimeoutMs);
    return !probe->_non_existent();
  } catch (...) {
    return false;
  }
}

void PortBase::pruneDeadConnectors()
{
  // Checks a copy, since the probes are slow remote calls and dropConnector locks m_profileMutex
  // itself.
  std::vector<ConnectorProfile> connectors;
  {
    std::lock_guard<std::mutex> lock(m_profileMutex);
    for (CORBA::ULong i = 0; i < m_profile.connector_profiles.length(); ++i) {
      connectors.push_back(m_profile.connector_profiles[i]);
    }
  }
  for (const ConnectorProfile& cprof : connectors) {
    for (CORBA::ULong i = 0; i < cprof.ports.length(); ++i) {
      if (!isAlive(cprof.ports[i])) {
        // Its peers cannot be told; only this side is torn down.
        dropConnector(static_cast<const char*>(cprof.connector_id));
        // One dead port is enough to drop the connector, so its remaining ports need no probe.
        break;
      }
    }
  }
}

} // namespace RTC
