// The tool's ORB: options, its POA for the tool's own port servants, and
// readable descriptions of CORBA exceptions.
#pragma once

#include "Online.h"

#include <omniORB4/CORBA.h>

#include <string>

namespace atlasmind::tools {

class Orb
{
public:
  explicit Orb(const GlobalOptions& options);
  ~Orb();
  Orb(const Orb&) = delete;
  Orb& operator=(const Orb&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  // The root POA, activated on first use so that the tool's servants
  // (its own ports) answer calls from the component.
  PortableServer::POA_ptr poa();
  const GlobalOptions& options() const { return options_; }

private:
  GlobalOptions options_;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
};

// "TRANSIENT (TRANSIENT_ConnectFailed)", "InvalidParameter: unknown set", ...
std::string describe(const CORBA::Exception& e);

// Name of a lifecycle state without its _STATE ending, e.g. "ACTIVE".
std::string stateName(int state);
// Name of a return code, e.g. "PRECONDITION_NOT_MET".
std::string returnCodeName(int code);

} // namespace atlasmind::tools
