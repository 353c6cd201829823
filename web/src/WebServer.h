// `atlasmind serve`: the HTTP server in front of one component.
#pragma once

#include "HttpServer.h"
#include "OpenPages.h"
#include "PersonsInput.h"
#include "RequestGate.h"
#include "Routes.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace atlasmind::web {

class WebServer
{
public:
  // Loads the page's assets, starts polling the component and listens on
  // options.listen (port 0: a free port). Throws std::runtime_error with a
  // readable message when it cannot listen or the assets are missing.
  explicit WebServer(const ServeOptions& options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int port() const { return port_; }
  std::string url() const;
  SiteLink& site() { return *site_; }
  // Serves until stop() (from any thread, or a signal handler's helper).
  void run();
  void stop();

private:
  ServeOptions options_;
  std::unique_ptr<Assets> assets_;
  std::unique_ptr<SiteLink> site_;
  std::unique_ptr<PersonsInput> persons_; // with --persons-from
  std::unique_ptr<HttpServer> http_;
  RouteTable routes_; // what the installers registered, handed to http_
  TileCache tiles_;
  std::mutex countsMutex_;
  RequestCounts counts_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<WriteSecret> secret_;
  std::unique_ptr<RequestGate> gate_;
  OpenPages pages_;
  std::unique_ptr<RouteContext> context_;
  std::string host_;
  int port_ = 0;
};

// --listen's "host:port", "[v6]:port", ":port" or "port"; throws
// client::UsageError for a port that is no number in range.
std::pair<std::string, int> splitListen(const std::string& listen);

// The whole of `atlasmind serve`: serves until SIGINT or SIGTERM, then
// returns the exit code. Errors at start-up are thrown (client::Error,
// client::UsageError) with a one-line message.
int serve(const ServeOptions& options);

} // namespace atlasmind::web
