// The data output port without its data type: push connections over
// corba_cdr. Each connection holds the InPortCdr its peer published and the
// byte order the chain settled on; write() puts one sample into each, on the
// writer's thread, as the flush subscription does.
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <rtm/PortBase.h>

namespace RTC {

class OutPortBase : public PortBase
{
public:
  OutPortBase(const char* name, const char* data_type);
  ~OutPortBase() override;

  // Takes the port's configuration (the component's port.outport.* keys)
  // and completes the profile. Called once, by addOutPort.
  void init(coil::Properties& prop);

  // Offers dataport.serializer.cdr.endian = little,big when absent, then
  // runs the common connect.
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;

  // Number of live connections.
  std::size_t connectionCount();

  // Upper bound on the wait for one peer's put, so that a peer that hangs
  // cannot hold the writing thread for long.
  static const CORBA::ULong kPutTimeoutMs = 2000;

protected:
  // Puts the sample, as `encode` marshals it in the byte order asked for,
  // into every connection. True when every peer took it (or there is none).
  bool writeCdr(const std::function<void(cdrStream&)>& encode);

  // Checks interface_type (corba_cdr) and dataflow_type (push).
  ReturnCode_t publishInterfaces(ConnectorProfile& cprof) override;
  // Takes the peer's dataport.corba_cdr.inport_ior (or _ref) and the byte order.
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& cprof) override;
  void unsubscribeInterfaces(const ConnectorProfile& cprof) override;

private:
  struct Connection
  {
    std::string id;
    OpenRTM::InPortCdr_var inport; // a private proxy with the put time-out
    bool littleEndian = true;
  };
  bool m_initialized = false;
  std::mutex m_connectionsMutex; // guards m_connections; never held across a put
  std::vector<Connection> m_connections;
};

} // namespace RTC

#endif
