/*
 * Manages the receiving side of a data port: a connector profile is turned into a CORBA servant
 * that takes samples, a connector object and settings for one shared buffer. publishInterfaces()
 * creates the servant and writes its reference into the profile; subscribeInterfaces() must
 * follow, and attaches a connector to that servant. m_connections holds both stages by connector
 * id, while m_live lists just the subscribed ones, and m_connectionsMutex guards the two. Teardown
 * goes through release(), after the entry has left the map.
 */
#include <rtm/InPortBase.h>

#include <algorithm>
#include <utility>

#include <coil/stringutil.h>
#include <rtm/InPortCorbaCdrProvider.h>
#include <rtm/PortNVList.h>

#include "DataPortProfile.h"

namespace RTC {

namespace {

const char* const kInportIorKey = "dataport.corba_cdr.inport_ior";
const char* const kInportRefKey = "dataport.corba_cdr.inport_ref";
const char* const kEndianKey = "dataport.serializer.cdr.endian";

} // namespace

InPortBase::InPortBase(const char* name, const char* data_type) : PortBase(name)
{
  appendDataPortKind(*this, "DataInPort", data_type, "Any");
}

InPortBase::~InPortBase()
{
  // Runs while this class's members still exist; from the base destructor a virtual call would no
  // longer reach this class's overrides.
  deactivate();
}

void InPortBase::init(coil::Properties& prop)
{
  // Later calls still merge their properties, but the profile entries are appended once.
  m_properties << prop;
  if (m_initialized) return;
  m_initialized = true;
  appendDataPortConfiguration(*this, prop);
}

bool InPortBase::isConnected()
{
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  return !m_live.empty();
}

bool InPortBase::isNew()
{
  // The connection test comes first, so the buffer is not touched while nothing is connected.
  return isConnected() && m_buffer->readable() > 0;
}

bool InPortBase::isEmpty()
{
  return !isConnected() || m_buffer->readable() == 0;
}

std::vector<InPortConnector*>& InPortBase::connectors()
{
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  // m_viewHeld shares ownership, so the raw pointers handed out stay valid after a disconnect,
  // until the next call rebuilds the view.
  m_viewHeld = m_live;
  m_view.clear();
  for (const auto& connector : m_viewHeld) m_view.push_back(connector.get());
  return m_view;
}

ReturnCode_t InPortBase::connect(ConnectorProfile& connector_profile)
{
  // A byte order the caller already chose is kept; otherwise "little" comes first and is the one
  // subscribeInterfaces() picks.
  if (PortNV::find(connector_profile.properties, kEndianKey) < 0) {
    PortNV::appendString(connector_profile.properties, kEndianKey, "little,big");
  }
  return PortBase::connect(connector_profile);
}

std::string InPortBase::dataTypeString(CORBA::TypeCode_ptr tc)
{
  std::string name;
  std::string id;
  // name() and id() throw for type kinds that have none; each failure just leaves its string
  // empty.
  try {
    name = tc->name();
  } catch (...) {
  }
  try {
    id = tc->id();
  } catch (...) {
  }
  if (name.empty()) return id;
  if (id.empty() || id == name) return name;
  // Name "TimedLong" with id "IDL:RTC/TimedLong:1.0" gives "TimedLong,IDL:RTC/TimedLong:1.0".
  return name + "," + id;
}

void InPortBase::setBuffer(std::shared_ptr<BufferBase> buffer)
{
  m_buffer = std::move(buffer);
}

ConnectorInfo InPortBase::connectorInfo(const ConnectorProfile& cprof) const
{
  ConnectorInfo info;
  info.name = static_cast<const char*>(cprof.name);
  info.id = static_cast<const char*>(cprof.connector_id);
  // The port's own settings go in first, then the connector's "dataport" node, then the more
  // specific "dataport.inport". Keys lose the node's prefix: "dataport.serializer.cdr.endian" is
  // read below as "serializer.cdr.endian".
  info.properties = m_properties;
  const coil::Properties given = PortNV::toProperties(cprof.properties);
  if (const coil::Properties* node = given.findNode("dataport")) info.properties << *node;
  if (const coil::Properties* node = given.findNode("dataport.inport")) info.properties << *node;
  return info;
}

ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& cprof)
{
  const ConnectorInfo info = connectorInfo(cprof);
  // A missing interface type is refused, whereas a missing dataflow type passes as push.
  if (normalizedValue(info.properties.getProperty("interface_type")) != "corba_cdr") {
    return BAD_PARAMETER;
  }
  const std::string flow = normalizedValue(info.properties.getProperty("dataflow_type"));
  if (!flow.empty() && flow != "push") return BAD_PARAMETER;

  // A connector announced again replaces what it had set up before.
  Connection previous;
  if (takeConnection(info.id, previous)) release(previous);

  // The reference counted by new belongs to the map entry and is dropped in release().
  InPortCorbaCdrProvider* provider = new InPortCorbaCdrProvider(poa());
  PortNV::setString(cprof.properties, kInportIorKey, provider->getIOR());
  CORBA::Any ref;
  ref <<= provider->getObjRef();
  PortNV::setAny(cprof.properties, kInportRefKey, ref);

  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  Connection& connection = m_connections[info.id];
  connection.provider = provider;
  return RTC_OK;
}

ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& cprof)
{
  ConnectorInfo info = connectorInfo(cprof);
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    const auto found = m_connections.find(info.id);
    // Nothing was published for it: publishInterfaces refused the connector.
    if (found == m_connections.end() || found->second.provider == nullptr) return BAD_PARAMETER;
  }

  // The first entry of the list is the byte order; none means little endian.
  bool littleEndian = true;
  const coil::vstring order = coil::split(info.properties.getProperty("serializer.cdr.endian"), ",");
  // "Big,little" gives "big"; an empty value gives an empty string and keeps little endian.
  const std::string first = order.empty() ? "" : normalizedValue(order.front());
  if (first == "big") {
    littleEndian = false;
  } else if (!first.empty() && first != "little") {
    // The servant is already published, so refusing the byte order must also take it down.
    Connection refused;
    if (takeConnection(info.id, refused)) release(refused);
    return UNSUPPORTED;
  }

  const coil::Properties* bufferNode = info.properties.findNode("buffer");
  const BufferPolicy policy = bufferNode != nullptr ? BufferPolicy::fromProperties(*bufferNode) : BufferPolicy();

  // info is moved from here, so the id is read from the connector afterwards.
  std::shared_ptr<InPortConnector> connector = createConnector(std::move(info), littleEndian);
  // One buffer for all connections; each new one starts it afresh with its
  // own settings.
  m_buffer->init(policy);

  InPortCorbaCdrProvider* provider = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    // Looked up again because the lock was free while the connector was created; if the entry has
    // gone, the new connector is not listed.
    const auto found = m_connections.find(connector->id());
    if (found == m_connections.end() || found->second.provider == nullptr) return BAD_PARAMETER;
    found->second.connector = connector;
    m_live.push_back(connector);
    provider = found->second.provider;
    // Attached under the lock, so that a concurrent unsubscribe cannot
    // release the servant in between.
    provider->setConnector(connector);
  }
  return RTC_OK;
}

void InPortBase::unsubscribeInterfaces(const ConnectorProfile& cprof)
{
  Connection connection;
  if (takeConnection(static_cast<const char*>(cprof.connector_id), connection)) {
    release(connection);
  }
  // Without a connection no sample can be read, and the next connection
  // starts the buffer afresh: what it holds goes now, memory included.
  if (!isConnected() && m_buffer) m_buffer->reset();
}

void InPortBase::deactivateServants()
{
  std::map<std::string, Connection> connections;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    // Emptied under the lock but released outside it, so servant deactivation does not run with
    // the mutex held.
    connections.swap(m_connections);
    m_live.clear();
  }
  for (auto& entry : connections) release(entry.second);
  // A sender blocked on a full buffer returns now instead of at its timeout.
  if (m_buffer) m_buffer->interrupt();
}

bool InPortBase::takeConnection(const std::string& id, Connection& out)
{
  // Removing the entry under the lock gives it to a single caller, so two concurrent teardowns
  // cannot both release one servant.
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  const auto found = m_connections.find(id);
  if (found == m_connections.end()) return false;
  out = found->second;
  m_connections.erase(found);
  // An entry that was published but never subscribed has no connector and is not in m_live.
  if (out.connector) {
    m_live.erase(std::remove(m_live.begin(), m_live.end(), out.connector), m_live.end());
  }
  return true;
}

void InPortBase::release(Connection& connection)
{
  if (connection.provider != nullptr) {
    // Deactivation comes before the reference is dropped, since the servant may be deleted with
    // it; the null pointer makes a repeated release() do nothing.
    connection.provider->deactivate();
    connection.provider->_remove_ref();
    connection.provider = nullptr;
  }
  connection.connector.reset();
}

} // namespace RTC
