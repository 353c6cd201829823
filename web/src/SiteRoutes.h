// One site's routes under the fleet server: the usual installers fill a
// route table of the site's own, with the site's own link, tiles and counts,
// and the fleet server hands it each request below /site/NAME/.
#pragma once

#include "Routes.h"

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
  bool dispatch(httplib::Request& req, httplib::Response& res) const { return table_.dispatch(req, res); }
  // What the site's routes keep: its tiles, counts and further /metrics families.
  RouteContext& context() { return *context_; }

private:
  RouteTable table_;
  TileCache tiles_;
  std::mutex countsMutex_;
  RequestCounts counts_;
  ServeOptions options_;
  OpenPages pages_;
  std::unique_ptr<RouteContext> context_;
};

} // namespace atlasmind::web
