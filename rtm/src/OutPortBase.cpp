/*
 * Keeps the push connections of a data output port and sends CDR-encoded data to all of them. On
 * connecting, connect() fills in a byte order, publishInterfaces() checks the requested transport,
 * and subscribeInterfaces() turns the peer's reference into a Connection; writeCdr() later encodes
 * and puts. The connection list is shared under m_connectionsMutex, which is held for work on the
 * list but not during calls to a peer.
 */
#include <rtm/OutPortBase.h>

#include <algorithm>
#include <cstring>

#include <coil/stringutil.h>
#include <rtm/PortNVList.h>

#include "DataPortProfile.h"

namespace RTC {

namespace {

const char* const kInportIorKey = "dataport.corba_cdr.inport_ior";
const char* const kInportRefKey = "dataport.corba_cdr.inport_ref";
const char* const kEndianKey = "dataport.serializer.cdr.endian";

// A missing entry, one that is not a string and an empty string all come back as "", so callers
// treat the three alike.
std::string stringValue(const ConnectorProfile& cprof, const char* key)
{
  const long i = PortNV::find(cprof.properties, key);
  if (i < 0) return "";
  const char* text = nullptr;
  if (!(cprof.properties[static_cast<CORBA::ULong>(i)].value >>= text) || text == nullptr) return "";
  return text;
}

} // namespace

OutPortBase::OutPortBase(const char* name, const char* data_type) : PortBase(name)
{
  appendDataPortKind(*this, "DataOutPort", data_type, "flush,new");
}

OutPortBase::~OutPortBase()
{
  deactivate();
}

void OutPortBase::init(coil::Properties& prop)
{
  m_properties << prop;
  // A later init() still takes over the properties above, but the port's configuration is appended
  // only once.
  if (m_initialized) return;
  m_initialized = true;
  appendDataPortConfiguration(*this, prop);
}

ReturnCode_t OutPortBase::connect(ConnectorProfile& connector_profile)
{
  // A byte order already in the profile is kept. The default makes subscribeInterfaces() choose
  // little, the first of the list.
  if (PortNV::find(connector_profile.properties, kEndianKey) < 0)
    PortNV::appendString(connector_profile.properties, kEndianKey, "little,big");
  return PortBase::connect(connector_profile);
}

std::size_t OutPortBase::connectionCount()
{
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  return m_connections.size();
}

ReturnCode_t OutPortBase::publishInterfaces(ConnectorProfile& cprof)
{
  const std::string type = normalizedValue(stringValue(cprof, "dataport.interface_type"));
  if (!type.empty() && type != "corba_cdr") return BAD_PARAMETER;
  const std::string flow = normalizedValue(stringValue(cprof, "dataport.dataflow_type"));
  if (!flow.empty() && flow != "push") return BAD_PARAMETER;
  return RTC_OK;
}

ReturnCode_t OutPortBase::subscribeInterfaces(const ConnectorProfile& cprof)
{
  CORBA::Object_var obj;
  const std::string ior = stringValue(cprof, kInportIorKey);
  try {
    if (!ior.empty()) {
      obj = orb()->string_to_object(ior.c_str());
    } else {
      const long i = PortNV::find(cprof.properties, kInportRefKey);
      if (i < 0 || !(cprof.properties[static_cast<CORBA::ULong>(i)].value >>= CORBA::Any::to_object(obj.out())))
        return BAD_PARAMETER;
      CORBA::String_var text = orb()->object_to_string(obj.in());
      obj = orb()->string_to_object(text.in()); // a proxy of our own for the time-out
    }
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(obj)) return BAD_PARAMETER;
  // Set before the narrow below, which may itself call the peer; the narrowed reference gets the
  // time-out again for the puts.
  omniORB::setClientCallTimeout(obj.in(), kPutTimeoutMs);

  const coil::vstring order = coil::split(stringValue(cprof, kEndianKey), ",");
  // Only the first entry counts: "big,little" selects big, and an absent or empty list ends up as
  // little.
  const std::string first = order.empty() ? "" : normalizedValue(order.front());
  if (!first.empty() && first != "little" && first != "big") return UNSUPPORTED;

  Connection connection;
  connection.id = static_cast<const char*>(cprof.connector_id);
  // The narrow asks the peer only when the IOR does not say the type.
  try {
    connection.inport = OpenRTM::InPortCdr::_narrow(obj.in());
  } catch (const CORBA::Exception&) {
    return BAD_PARAMETER;
  }
  if (CORBA::is_nil(connection.inport)) return BAD_PARAMETER;
  omniORB::setClientCallTimeout(connection.inport.in(), kPutTimeoutMs);
  connection.littleEndian = first != "big";

  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  // A repeated connector id replaces its old entry, so that one write does not put twice for the
  // same connection.
  m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                     [&](const Connection& c) { return c.id == connection.id; }),
                      m_connections.end());
  m_connections.push_back(connection);
  return RTC_OK;
}

void OutPortBase::unsubscribeInterfaces(const ConnectorProfile& cprof)
{
  const std::string id = static_cast<const char*>(cprof.connector_id);
  std::lock_guard<std::mutex> lock(m_connectionsMutex);
  m_connections.erase(
    std::remove_if(m_connections.begin(), m_connections.end(), [&](const Connection& c) { return c.id == id; }),
    m_connections.end());
}

bool OutPortBase::writeCdr(const std::function<void(cdrStream&)>& encode)
{
  std::vector<Connection> connections;
  {
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    // Sending from a copy keeps a slow peer from holding up connects and disconnects. A connection
    // removed meanwhile may still get this one put.
    connections = m_connections;
  }
  // One encoding per byte order, whatever the number of peers.
  OpenRTM::CdrData encoded[2];
  bool done[2] = {false, false};
  bool all = true;
  for (const Connection& c : connections) {
    const int k = c.littleEndian ? 1 : 0;
    // Encoded on first need: three little-endian peers and one big-endian peer cost two calls of
    // encode. Without peers encode is not called and the result is true.
    if (!done[k]) {
      cdrMemoryStream stream(0, true);
      stream.setByteSwapFlag(c.littleEndian);
      encode(stream);
      const auto size = static_cast<CORBA::ULong>(stream.bufSize());
      encoded[k].length(size);
      if (size > 0) std::memcpy(encoded[k].get_buffer(), stream.bufPtr(), size);
      done[k] = true;
    }
    try {
      // A failure is noted and the loop goes on, so one failing peer does not keep the data from
      // the rest.
      if (c.inport->put(encoded[k]) != OpenRTM::PORT_OK) all = false;
    } catch (const CORBA::Exception&) {
      all = false; // the peer is gone or slow; the connection stays until it is undone
    }
  }
  return all;
}

} // namespace RTC
