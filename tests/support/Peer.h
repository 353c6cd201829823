// A peer of the component as another process of the robot system would be:
// a client ORB, the naming service, and port servants of its own.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <DataPort.hh>
#include <OpenRTM.hh>
#include <RTC.hh>
#include <SDOPackage.hh>

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace peer {

// The process-wide client ORB with a running POA (for the peer's own ports).
CORBA::ORB_ptr orb();
PortableServer::POA_ptr poa();

// Resolves a slash-separated "id.kind/id.kind" name, retrying until found.
CORBA::Object_ptr resolve(const std::string& corbaloc, const std::string& name,
                          std::chrono::milliseconds timeout);

CORBA::Any stringAny(const std::string& s);
SDOPackage::NameValue nv(const char* name, const std::string& value);
// The string value of a property; "" when missing or not a string.
std::string property(const SDOPackage::NVList& list, const std::string& name);
bool hasProperty(const SDOPackage::NVList& list, const std::string& name);

// A PortService of the peer's own: takes part in the connection chain as a
// data output port or a consumer service port, and keeps what it was given.
// The servant behind it is reference counted and owned by the POA: the
// handle's destructor deactivates it, and the servant goes once the calls
// still running on it (the component may be notifying it) have returned.
class PeerPort
{
public:
  PeerPort(const std::string& name, const SDOPackage::NVList& properties,
           const RTC::PortInterfaceProfileList& interfaces);
  ~PeerPort();
  PeerPort(const PeerPort&) = delete;
  PeerPort& operator=(const PeerPort&) = delete;

  RTC::PortService_ptr ref() const { return RTC::PortService::_duplicate(ref_); }

  // The profile as this port stored it when the chain came back to it.
  RTC::ConnectorProfile stored();

  class Servant;

private:
  Servant* servant_;
  RTC::PortService_var ref_;
  PortableServer::ObjectId_var oid_;
};

// A data output port that sends `TimedPersonsGlobalPosition` samples.
class PersonsWriter
{
public:
  PersonsWriter();
  // Connects to `inPort` (our port first in the list unless `theirsFirst`);
  // returns the connect result.
  RTC::ReturnCode_t connect(RTC::PortService_ptr inPort, const std::string& endian, bool theirsFirst);
  OpenRTM::PortStatus write(const VORN::TimedPersonsGlobalPosition& sample);
  OpenRTM::PortStatus writeRaw(const std::vector<unsigned char>& bytes);
  RTC::ReturnCode_t disconnect();
  bool littleEndian() const { return little_; }
  const RTC::ConnectorProfile& profile() const { return profile_; }

private:
  std::unique_ptr<PeerPort> port_;
  RTC::PortService_var theirs_;
  RTC::ConnectorProfile profile_;
  OpenRTM::InPortCdr_var inport_;
  bool little_ = true;
};

// Connects a consumer port of the peer's own, requiring `type` under
// `instance`, to the service port `provider`, and returns the provider's
// object reference as the consumer found it in the connector profile.
// `owner` is the provider's component instance name. The consumer port is
// kept in `keep` for as long as the connection should live.
CORBA::Object_ptr consume(RTC::PortService_ptr provider, const std::string& owner, const std::string& instance,
                          const std::string& type, std::vector<std::unique_ptr<PeerPort>>& keep);

VORN::TimedPersonsGlobalPosition persons(std::initializer_list<std::pair<double, double>> points);

} // namespace peer
