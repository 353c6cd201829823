// One site's routes under the fleet server. The usual installers register
// them on a server of the site's own that never listens, with the site's own
// link, tiles and counts; the fleet server hands that table each request
// below /site/NAME/, the prefix taken off, so every single-site route works
// there as it does at the root of a single-site server.
#pragma once

#include "Routes.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>

namespace atlasmind::web {

class SiteRoutes
{
public:
  // `channel` names the site's live streams among the server's.
  SiteRoutes(SiteLink& site, const Assets& assets, const ServeOptions& options, std::function<bool()> stopping,
             const WriteSecret& secret, Connections& connections, const std::string& channel);
  SiteRoutes(const SiteRoutes&) = delete;
  SiteRoutes& operator=(const SiteRoutes&) = delete;

  // Runs the route that takes `req` (its path the site's own, such as
  // /api/areas); false when none does.
  bool dispatch(httplib::Request& req, httplib::Response& res);

private:
  httplib::Server table_;
  TileCache tiles_;
  std::mutex countsMutex_;
  RequestCounts counts_;
  ServeOptions options_;
  OpenPages pages_;
  std::unique_ptr<RouteContext> context_;
};

} // namespace atlasmind::web
