// A data input port of the client's own, joined to a tracker's output port
// beside whatever else that port feeds, handing every persons sample to a
// callback on the ORB thread that received it.
#pragma once

#include <client/Orb.h>
#include <client/PeerPort.h>
#include <client/RemoteComponent.h>

#include <KoruGlobalPlanning.hh>

#include <functional>
#include <memory>
#include <string>

namespace atlasmind::client {

class PersonsFeed
{
public:
  // Called on an ORB thread for each sample as it arrives; must be quick.
  using Receive = std::function<void(const VORN::TimedPersonsGlobalPosition&)>;

  // Joins port `portName` of `tracker` with the connector's
  // `subscription` type: "flush" sends every sample (a recorder), "new" the
  // newest when the reader falls behind (a live view). Throws Error with a
  // one-line cause when the port is no data output port of persons samples
  // or refuses.
  PersonsFeed(Orb& orb, RemoteComponent& tracker, const std::string& portName, Receive receive,
              const std::string& subscription = "flush");
  // Disconnects; a tracker that has gone is not waited for.
  ~PersonsFeed();
  PersonsFeed(const PersonsFeed&) = delete;
  PersonsFeed& operator=(const PersonsFeed&) = delete;

  const std::string& dataType() const { return dataType_; }
  // Whether the tracker's port still lists this connection (false when the
  // tracker has gone or dropped it).
  bool connected();

  class Sink;

private:
  void join(Orb& orb, const std::string& portName, RTC::PortService_ptr theirs, const std::string& label,
            const std::string& subscription);
  void release();

  RemoteComponent& tracker_;
  RTC::PortService_var theirs_;
  std::string dataType_;
  Sink* sink_ = nullptr;
  PortableServer::ObjectId_var sinkId_;
  bool activated_ = false;
  PortableServer::POA_var poa_;
  std::unique_ptr<PeerPort> port_;
  std::unique_ptr<Connection> connection_;
};

} // namespace atlasmind::client
