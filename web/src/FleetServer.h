// `atlasmind serve --all`: the overview of every site at /, one /metrics and
// /healthz for all, /api/components, and each site's own page and routes
// under /site/NAME/.
#pragma once

#include "Assets.h"
#include "Fleet.h"
#include "HttpServer.h"
#include "RequestGate.h"
#include "Routes.h"
#include "SiteRoutes.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
}

namespace atlasmind::web {

// What the fleet's routes reach.
struct FleetContext
{
  httplib::Server& http;
  Fleet& fleet;
  const Assets& assets;
  // The routes of the site named `name`, or null.
  std::function<SiteRoutes*(const std::string& name)> routesOf;
  std::function<bool()> stopping; // streams end when it is true
  const WriteSecret& secret;
  Connections& connections;
  std::vector<std::shared_ptr<void>> owned; // what the routes keep for the server's life
};

void installFleetRoutes(FleetContext& context); // /, /api/components, /events, /metrics, /healthz, /site/NAME/...

class FleetServer
{
public:
  // Starts finding the sites and listens on options.listen; throws as
  // WebServer does.
  explicit FleetServer(const ServeOptions& options);
  ~FleetServer();
  FleetServer(const FleetServer&) = delete;
  FleetServer& operator=(const FleetServer&) = delete;

  int port() const { return port_; }
  std::string url() const;
  Fleet& fleet() { return *fleet_; }
  void run();
  void stop();

private:
  ServeOptions options_;
  std::unique_ptr<Assets> assets_;
  std::string historyDir_; // of every site's store; "" keeps none
  std::mutex routesMutex_;
  std::map<std::string, std::unique_ptr<SiteRoutes>> routes_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<HttpServer> http_;
  std::unique_ptr<WriteSecret> secret_;
  std::unique_ptr<RequestGate> gate_;
  std::unique_ptr<Fleet> fleet_;
  std::unique_ptr<FleetContext> context_;
  void listen(int port);

  std::string host_;
  int port_ = 0;
};

// serve() with --all.
int serveFleet(const ServeOptions& options);

} // namespace atlasmind::web
