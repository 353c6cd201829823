/*
 * Offers a component's CORBA servants to peers through a port. registerProvider activates a
 * servant, keeps its stringified reference and lists it in the port profile; publishInterfaces
 * copies the kept references into a connector's properties. Both work on m_providers under
 * m_providersMutex, so a connector carries only the servants registered before it was published.
 */
#include <rtm/CorbaPort.h>

#include <rtm/PortNVList.h>

namespace RTC {

CorbaPort::CorbaPort(const char* name) : PortBase(name)
{
  appendProperty("port.port_type", "CorbaPort");
}

// The providers belong to the component, which declares them after its
// ports and so destroys them first: the owner calls deactivate() before
// that, and then this finds nothing left to do.
CorbaPort::~CorbaPort()
{
  deactivate();
}

bool CorbaPort::registerProvider(const char* instance_name, const char* type_name,
                                 PortableServer::ServantBase& provider)
{
  if (instance_name == nullptr || type_name == nullptr || *instance_name == '\0') return false;
  std::lock_guard<std::mutex> lock(m_providersMutex);
  for (const Provider& known : m_providers) {
    // Instance names are unique within the port, even across different types.
    if (known.instanceName == instance_name) return false;
  }

  Provider entry;
  entry.instanceName = instance_name;
  entry.typeName = type_name;
  entry.servant = &provider;
  try {
    // Read before activation, because the POA then takes a reference of its own;
    // deactivateServants passes this count on.
    entry.idleRefCount = provider._refcount_value();
    try {
      entry.oid = poa()->activate_object(&provider);
      entry.ownActivation = true;
    } catch (const PortableServer::POA::ServantAlreadyActive&) {
      // Activated elsewhere: the existing id is reused and ownActivation is not set, as that
      // activation is not ours to end.
      entry.oid = poa()->servant_to_id(&provider);
    }
    CORBA::Object_var obj = poa()->id_to_reference(entry.oid.in());
    CORBA::String_var ior = orb()->object_to_string(obj.in());
    entry.ior = ior.in();
  } catch (...) {
    if (entry.ownActivation) {
      try {
        poa()->deactivate_object(entry.oid.in());
      } catch (...) {
      }
    }
    return false;
  }

  {
    // Taken while m_providersMutex is held; code that needs both must keep this order.
    std::lock_guard<std::mutex> profileLock(m_profileMutex);
    PortInterfaceProfileList& interfaces = m_profile.interfaces;
    const CORBA::ULong n = interfaces.length();
    interfaces.length(n + 1);
    interfaces[n].instance_name = instance_name;
    interfaces[n].type_name = type_name;
    interfaces[n].polarity = PROVIDED;
  }
  m_providers.push_back(entry);
  return true;
}

ReturnCode_t CorbaPort::publishInterfaces(ConnectorProfile& cprof)
{
  // "<owner>.<port>" becomes "<owner>.port.<port>".
  const std::string name = getName();
  const std::string::size_type dot = name.rfind('.');
  // The last dot splits the name: "a.b.svc" gives "a.b.port.svc", and "svc" without a dot gives
  // "port.svc".
  const std::string portKey =
    dot == std::string::npos ? "port." + name : name.substr(0, dot) + ".port" + name.substr(dot);

  std::lock_guard<std::mutex> lock(m_providersMutex);
  for (const Provider& provider : m_providers) {
    const std::string descriptor = provider.typeName + "." + provider.instanceName;
    PortNV::setString(cprof.properties, portKey + ".provided." + descriptor, provider.ior);
    PortNV::setString(cprof.properties, "port." + descriptor, provider.ior);
  }
  return RTC_OK;
}

ReturnCode_t CorbaPort::subscribeInterfaces(const ConnectorProfile&)
{
  return RTC_OK;
}

void CorbaPort::unsubscribeInterfaces(const ConnectorProfile&) {}

void CorbaPort::deactivateServants()
{
  // Works on a copy, so that the lock is not held while deactivateAndWait waits for a servant.
  std::vector<Provider> providers;
  {
    std::lock_guard<std::mutex> lock(m_providersMutex);
    providers = m_providers;
  }
  for (Provider& provider : providers) {
    if (provider.ownActivation) {
      deactivateAndWait(provider.servant, provider.oid.in(), provider.idleRefCount, 5000);
    }
  }
}

} // namespace RTC
