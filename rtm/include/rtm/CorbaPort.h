// The service port: offers CORBA objects of the component (providers) to
// the consumers of connected service ports.
#ifndef RTM_CORBAPORT_H
#define RTM_CORBAPORT_H

#include <string>
#include <vector>

#include <rtm/PortBase.h>

namespace RTC {

class CorbaPort : public PortBase
{
public:
  explicit CorbaPort(const char* name);
  ~CorbaPort() override;

  // Offers `provider` as the interface instance `instance_name` of type
  // `type_name` (the IDL name, e.g. "ZADU::AbsoluteMapService"). The
  // servant is activated in the manager's POA now and stays active until
  // deactivate(); the port never deletes it (it belongs to the component).
  // False when the instance name is already offered or activation fails.
  // (The servant is taken as a ServantBase: with this ORB,
  // RefCountServantBase is an empty marker class that leads to no servant.)
  bool registerProvider(const char* instance_name, const char* type_name, PortableServer::ServantBase& provider);

protected:
  // Adds, for every provider, the stringified IOR under
  // "<owner>.port.<port>.provided.<type>.<instance>" and under
  // "port.<type>.<instance>".
  ReturnCode_t publishInterfaces(ConnectorProfile& cprof) override;
  // The port requires no interfaces, so there is nothing to read.
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& cprof) override;
  void unsubscribeInterfaces(const ConnectorProfile& cprof) override;
  void deactivateServants() override;

private:
  struct Provider
  {
    std::string instanceName;
    std::string typeName;
    std::string ior;
    PortableServer::ServantBase* servant = nullptr;
    PortableServer::ObjectId_var oid;
    CORBA::ULong idleRefCount = 1;
    bool ownActivation = false; // false: it was active already; not ours to end
  };
  std::mutex m_providersMutex;
  std::vector<Provider> m_providers;
};

} // namespace RTC

#endif
