// The OpenRTM::InPortCdr servant through which a sending port pushes the
// samples of one connection into a data input port.
#ifndef RTM_INPORTCORBACDRPROVIDER_H
#define RTM_INPORTCORBACDRPROVIDER_H

#include <memory>
#include <mutex>
#include <string>

#include <rtm/InPortConnector.h>
#include <rtm/RTC.h>

namespace RTC {

// Reference counted: the port holds one reference and the POA another while
// the servant is active, so a call still in progress after the connection
// has gone keeps the servant (and, through the connector, the buffer) alive
// until it returns.
class InPortCorbaCdrProvider : public virtual POA_OpenRTM::InPortCdr, public virtual PortableServer::RefCountServantBase
{
public:
  // Activates the servant in `poa`.
  explicit InPortCorbaCdrProvider(PortableServer::POA_ptr poa);
  ~InPortCorbaCdrProvider() override;

  // Samples go to the connector's buffer; without a connector the answer is
  // PORT_ERROR. Never checks the state of the receiving component.
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override;

  void setConnector(std::shared_ptr<InPortConnector> connector);
  OpenRTM::InPortCdr_ptr getObjRef() const { return m_objref.in(); } // borrowed
  const std::string& getIOR() const { return m_ior; }
  // Detaches the connector and deactivates the servant. Idempotent.
  void deactivate();

private:
  PortableServer::POA_var m_poa;
  PortableServer::ObjectId_var m_oid;
  OpenRTM::InPortCdr_var m_objref;
  std::string m_ior;
  std::mutex m_mutex; // guards the two below
  std::shared_ptr<InPortConnector> m_connector;
  bool m_active = false;
};

} // namespace RTC

#endif
