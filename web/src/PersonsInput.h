// `serve --persons-from TRACKER.rtc:PORT`: the server's own data input port,
// joined to a tracker's output port beside the component's connection, so
// that the page can draw where the persons are.
#pragma once

#include <client/Orb.h>
#include <client/PersonsFeed.h>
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

  const std::string& dataType() const { return feed_->dataType(); }

private:
  std::unique_ptr<client::RemoteComponent> tracker_;
  std::unique_ptr<client::PersonsFeed> feed_; // ends before the tracker's handle
};

} // namespace atlasmind::web
