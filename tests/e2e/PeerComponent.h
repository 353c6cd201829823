// A component of the test process, as far as tools see one: an RT object
// bound in a naming service as <host>.host_cxt/<instance>.rtc, whose ports
// are the test's own port servants. It answers what a connecting tool asks
// (its profile and its ports); every other operation is refused.
#pragma once

#include "Peer.h"
#include "Process.h"

#include <client/PeerPort.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

class PeerComponent
{
public:
  PeerComponent(const testsupport::NamingService& naming, const std::string& instance);
  ~PeerComponent();
  PeerComponent(const PeerComponent&) = delete;
  PeerComponent& operator=(const PeerComponent&) = delete;

  // A data output port "<instance>.<name>" announcing `dataType`.
  peer::PeerPort& addOutPort(const std::string& name, const std::string& dataType);
  // A service port "<instance>.<name>" requiring `type` as `instanceName`.
  peer::PeerPort& addConsumerPort(const std::string& name, const std::string& type, const std::string& instanceName);

  class Servant;

private:
  std::string instance_;
  Servant* servant_;
  PortableServer::ObjectId_var oid_;
  CosNaming::NamingContext_var root_;
  CosNaming::Name bound_;
  std::vector<std::unique_ptr<peer::PeerPort>> ports_;
};

// Puts `sample` on the connection that `out` stored last, into the input
// port it names, in the byte order agreed on it.
OpenRTM::PortStatus writeOn(peer::PeerPort& out, const VORN::TimedPersonsGlobalPosition& sample);
// What a tracker's output port does each cycle: `sample` goes into every
// input port connected to `out`, in each connection's byte order; a put
// that is not accepted fails the test.
void writeToAll(peer::PeerPort& out, const VORN::TimedPersonsGlobalPosition& sample);

} // namespace e2e
