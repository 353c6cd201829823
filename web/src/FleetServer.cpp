#include "FleetServer.h"

#include "WebServer.h"

#include <client/Discovery.h>
#include <client/Error.h>
#include <client/StopSignals.h>

#include <httplib.h>

#include <csignal>
#include <iostream>
#include <thread>

namespace atlasmind::web {

namespace {

FleetOptions fleetOptions(const ServeOptions& options)
{
  FleetOptions f;
  f.namingServices = client::namingServiceList(options.naming);
  f.orb = options.orb;
  // A listing or a new component's profile waits no longer than a few
  // polls; a site's own calls keep the ORB's deadline.
  if (options.orb.timeout > 0) f.deadline = std::min(f.deadline, options.orb.timeout);
  return f;
}

} // namespace

FleetServer::FleetServer(const ServeOptions& options) : options_(options)
{
  const auto [host, port] = splitListen(options.listen);
  host_ = host;
  assets_ = std::make_unique<Assets>(options.staticDir.empty() ? Assets::defaultStaticDir() : options.staticDir,
                                     options.leafletDir.empty() ? Assets::defaultLeafletDir() : options.leafletDir,
                                     options.chartDir.empty() ? Assets::defaultChartDir() : options.chartDir);
  if (assets_->find("/fleet.html") == nullptr) throw client::Error("the page's assets lack fleet.html");
  fleet_ = std::make_unique<Fleet>(fleetOptions(options), [this](FleetSite& site) {
    ServeOptions siteOptions = options_;
    siteOptions.all = false;
    siteOptions.naming = site.namingService;
    siteOptions.component = site.path;
    auto routes = std::make_unique<SiteRoutes>(*site.link, *assets_, siteOptions, [this] { return stopping_.load(); });
    std::lock_guard<std::mutex> lock(routesMutex_);
    routes_[site.name] = std::move(routes);
  });
  http_ = std::make_unique<httplib::Server>();
  http_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  http_->set_keep_alive_timeout(5);
  http_->set_tcp_nodelay(true);
  context_ = std::unique_ptr<FleetContext>(new FleetContext{*http_, *fleet_, *assets_,
                                                            [this](const std::string& name) {
                                                              std::lock_guard<std::mutex> lock(routesMutex_);
                                                              const auto it = routes_.find(name);
                                                              return it == routes_.end() ? nullptr : it->second.get();
                                                            },
                                                            [this] { return stopping_.load(); }});
  installFleetRoutes(*context_);
  port_ = port == 0 ? http_->bind_to_any_port(host_) : (http_->bind_to_port(host_, port) ? port : -1);
  if (port_ <= 0)
    throw client::Error("cannot listen on " + options.listen + " (in use, or not an address of this machine?)");
}

FleetServer::~FleetServer()
{
  stop();
  fleet_.reset();
}

std::string FleetServer::url() const
{
  const std::string host = host_ == "0.0.0.0" || host_ == "::" ? "127.0.0.1" : host_;
  return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port_) +
         "/";
}

void FleetServer::run()
{
  http_->listen_after_bind();
}

void FleetServer::stop()
{
  stopping_ = true;
  if (http_) http_->stop();
}

int serveFleet(const ServeOptions& options)
{
  FleetServer server(options);
  std::signal(SIGPIPE, SIG_IGN);
  client::catchStopSignals();
  std::thread watcher([&server] {
    while (!client::stopRequested()) client::pauseFor(3600);
    server.stop();
  });
  std::cout << "atlasmind serve: every Atlasmind of " << options.naming << " at " << server.url() << std::endl;
  server.run();
  client::requestStop();
  watcher.join();
  return 0;
}

} // namespace atlasmind::web
