// The addresses the ORB listens on, as its references publish them.
#ifndef RTM_ORBENDPOINTS_H
#define RTM_ORBENDPOINTS_H

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace RTC {
// "host:port" of every IIOP address in a reference made by `poa`, first the
// profiles' own, then the alternate ones; empty when none can be read.
std::vector<std::string> publishedEndpoints(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa);
} // namespace RTC

#endif
