// Stringified object references ("IOR:" and hex CDR) with their IIOP
// addresses read or replaced, for tests that send a call another way than
// the reference says: through a relay, or over TCP to a servant in the same
// process.
#pragma once

#include <string>

namespace peer {

// The port of the reference's first IIOP profile; std::runtime_error if it
// has none or is not a stringified reference.
int iiopPort(const std::string& ior);

// The same reference with the host (unless empty) and the port (unless 0) of
// every IIOP profile replaced.
std::string withIiopAddress(const std::string& ior, const std::string& host, int port);

} // namespace peer
