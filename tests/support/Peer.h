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

#include <client/Client.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace peer {

// The process-wide client ORB (loopback endpoint) with a running POA, for
// the peer's own ports.
atlasmind::client::Orb& clientOrb();
CORBA::ORB_ptr orb();          // borrowed
PortableServer::POA_ptr poa(); // borrowed

// Resolves a slash-separated "id.kind/id.kind" name, retrying until found.
CORBA::Object_ptr resolve(const std::string& corbaloc, const std::string& name, std::chrono::milliseconds timeout);

using atlasmind::client::nv;
// The configuration set "default" with one parameter, as a configuration
// tool sends it to set_configuration_set_values.
SDOPackage::ConfigurationSet defaultSetWith(const std::string& name, const std::string& value);
// The string value of a property; "" when missing or not a string.
std::string property(const SDOPackage::NVList& list, const std::string& name);

// A PortService of the peer's own in the connection chain; the handle's
// destructor deactivates it.
using PeerPort = atlasmind::client::PeerPort;

// A data output port that sends `TimedPersonsGlobalPosition` samples.
class PersonsWriter
{
public:
  PersonsWriter();
  // Connects to `inPort` (our port first in the list unless `theirsFirst`);
  // returns the connect result.
  // `extra` are further connector properties (e.g. dataport.buffer.length).
  RTC::ReturnCode_t connect(RTC::PortService_ptr inPort, const std::string& endian, bool theirsFirst,
                            const std::vector<std::pair<std::string, std::string>>& extra = {});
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
