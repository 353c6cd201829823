// `serve --persons-from TRACKER.rtc:PORT`: the server's own data input port,
// joined to a tracker's output port beside the component's connection, so
// that the page can draw where the persons are.
#pragma once

#include <client/Orb.h>
#include <client/PeerPort.h>
#include <client/RemoteComponent.h>

#include <memory>
#include <string>

namespace atlasmind::web {

class SiteLink;

class PersonsInput
{
public:
  // Joins the port named by `address` (found in the naming service `naming`
  // unless the address names its own) and hands every sample to `site`.
  // Throws a one-line error when the tracker, its port or a common data type
  // cannot be found.
  PersonsInput(const std::string& naming, client::Orb& orb, const std::string& address, SiteLink& site);
  // Disconnects; a tracker that has gone is not waited for.
  ~PersonsInput();
  PersonsInput(const PersonsInput&) = delete;
  PersonsInput& operator=(const PersonsInput&) = delete;

  const std::string& dataType() const { return dataType_; }

  class Sink;

private:
  void join(client::Orb& orb, const std::string& portName, RTC::PortService_ptr theirs, const std::string& label);
  void release();

  std::unique_ptr<client::RemoteComponent> tracker_;
  std::string dataType_;
  Sink* sink_ = nullptr;
  PortableServer::ObjectId_var sinkId_;
  bool activated_ = false;
  PortableServer::POA_var poa_;
  std::unique_ptr<client::PeerPort> port_;
  std::unique_ptr<client::Connection> connection_;
};

} // namespace atlasmind::web
