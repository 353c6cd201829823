// The client's ORB: options, its POA for the client's own port servants, and
// readable descriptions of CORBA exceptions.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace atlasmind::client {

struct OrbOptions
{
  // Seconds for each remote call (connecting takes at most 3 of them); 0
  // leaves the ORB's own, unlimited, waits.
  double timeout = 0.0;
  // Where the client's own servants listen, e.g. "giop:tcp:127.0.0.1:" to
  // keep every call back on the loopback; empty: the ORB's default.
  std::string endpoint;
  // The largest message accepted, in practice the largest reply; ignored when
  // `args` or the environment set -ORBgiopMaxMsgSize / ORBgiopMaxMsgSize.
  unsigned long maxMessageSize = 1073741824;
  // -ORB... options as a user gave them; they win over the ones above.
  std::vector<std::string> args;
};

// One per process: omniORB hands every ORB_init the same ORB.
class Orb
{
public:
  explicit Orb(const OrbOptions& options);
  ~Orb();
  Orb(const Orb&) = delete;
  Orb& operator=(const Orb&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); } // borrowed
  // The root POA, activated on first use so that the client's servants
  // (its own ports) answer calls from the component.
  PortableServer::POA_ptr poa(); // borrowed
  const OrbOptions& options() const { return options_; }

private:
  OrbOptions options_;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
};

// "TRANSIENT (TRANSIENT_ConnectFailed)", "InvalidParameter: unknown set", ...
std::string describe(const CORBA::Exception& e);

} // namespace atlasmind::client
