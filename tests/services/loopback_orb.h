// One ORB per test process, listening on a loopback port of its own, and
// references that make every call marshal over TCP even though the servant
// lives in the same process.
#pragma once

#include <omniORB4/CORBA.h>

namespace loopback {

// The process's ORB, with its root POA active; created on first use with
// -ORBendPoint giop:tcp:127.0.0.1: (a free port the system picks) and
// destroyed after the last test.
CORBA::ORB_ptr orb();

// Activates a servant in a POA of its own for as long as this object lives.
// reference() is obtained by string_to_object of the servant's IOR with its
// host written as "127.1": the same loopback address, but one the ORB does
// not recognise as its own endpoint, so it does not short-cut the call into a
// direct C++ call. Destruction waits for calls in progress and deactivates
// the servant, which the caller still owns.
class Served
{
public:
  explicit Served(PortableServer::Servant servant);
  ~Served();
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  CORBA::Object_ptr reference() const { return reference_.in(); }
  // The POA's own reference, which the ORB answers by a direct C++ call.
  CORBA::Object_ptr local() const { return local_.in(); }

private:
  PortableServer::POA_var poa_;
  CORBA::Object_var reference_;
  CORBA::Object_var local_;
};

} // namespace loopback
