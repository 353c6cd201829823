// Reaching a component's provided services: the client connects a port of
// its own with the matching required interface, reads the provider's
// reference from the connector profile, and disconnects when done.
#pragma once

#include <client/PeerPort.h>

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace atlasmind::client {

class ServiceClient
{
public:
  ServiceClient(Orb& orb, RemoteComponent& component, const std::string& portName, const std::string& typeName);
  ~ServiceClient();
  CORBA::Object_ptr object() const { return provider_.in(); } // borrowed
  const std::string& portName() const { return portName_; }

private:
  std::string portName_;
  std::unique_ptr<PeerPort> port_;
  std::unique_ptr<Connection> connection_;
  CORBA::Object_var provider_;
};

struct AreaClient
{
  AreaClient(Orb& orb, RemoteComponent& component);
  // One snapshot; the caller owns it (hold it in a VORN::TimedAreaInfo_var).
  VORN::TimedAreaInfo* get();
  RemoteComponent& component;
  ServiceClient client;
  VORN::AreaInfoService_var service;
};

// Cells per map request by default: about 1 MiB of payload per reply.
constexpr std::uint64_t defaultBandCells(bool floats)
{
  return floats ? (1u << 18) : (1u << 20);
}

struct MapClient
{
  MapClient(Orb& orb, RemoteComponent& component);
  RTC::OGMapConfig config();
  // The window x, y, width x height (as the service cuts it), fetched in
  // pieces of at most `bandCells` cells (0: about 1 MiB per reply) so that
  // no reply nears the ORB's message limit. `progress` is told the number
  // of rows done.
  std::vector<CORBA::Octet> bytes(double x, double y, CORBA::ULong width, CORBA::ULong height,
                                  const std::function<void(CORBA::ULong)>& progress, std::uint64_t bandCells = 0);
  std::vector<CORBA::Float> floats(double x, double y, CORBA::ULong width, CORBA::ULong height,
                                   const std::function<void(CORBA::ULong)>& progress, std::uint64_t bandCells = 0);
  RemoteComponent& component;
  ServiceClient client;
  ZADU::AbsoluteMapService_var service;
};

} // namespace atlasmind::client
