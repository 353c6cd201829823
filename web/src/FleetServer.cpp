/*
 * Runs one HTTP server for a changing set of sites. The constructor loads the assets, binds the
 * port and then starts the fleet, whose callback builds a SiteRoutes for each new site; the
 * fleet's own routes come last. routes_ is written by the discovery thread and read by requests,
 * so routesMutex_ guards it. stop() only ends the serving, while the destructor takes the parts
 * down in an order that their references to each other dictate. serveFleet() adds the signals and
 * blocks until the end.
 */
#include "FleetServer.h"

#include "HistoryFiles.h"
#include "Refusal.h"
#include "WebServer.h"

#include <client/Discovery.h>
#include <client/Error.h>
#include <client/StopSignals.h>

#include <httplib.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include <sys/socket.h>
#include <iostream>
#include <thread>

namespace atlasmind::web {

namespace {

// The deadline is only ever lowered: an ORB timeout of 1 s makes it 1, one of 10 s leaves it at 3,
// and 0 or less leaves the default too.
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

// The folder of the sites' stores, "" for none: --history names it, or the
// state directory's fleet/ folder holds them. A folder the user named must be
// one; the default one may be missing, and the fleet is worth more than its
// history.
std::string historyDir(const ServeOptions& options)
{
  // Goes before --history: with both given, nothing is kept.
  if (options.noHistory) return {};
  std::error_code error;
  if (!options.history.empty()) {
    if (std::filesystem::exists(options.history, error) && !std::filesystem::is_directory(options.history, error))
      throw client::UsageError("--history " + options.history +
                               ": with --all it names a folder for one store per site, and this is a file");
    // Makes missing parents too; a folder that is already there is no error.
    std::filesystem::create_directories(options.history, error);
    if (error)
      throw client::UsageError("--history " + options.history + ": cannot make the folder: " + error.message());
    return options.history;
  }
  const std::string dir = (std::filesystem::path(stateDir()) / "fleet").string();
  std::filesystem::create_directories(dir, error);
  if (!error) return dir;
  std::cerr << "atlasmind serve: keeping no history: cannot make " << dir << ": " << error.message() << std::endl;
  return {};
}

} // namespace

FleetServer::FleetServer(const ServeOptions& options) : options_(options)
{
  const auto [host, port] = splitListen(options.listen);
  host_ = host;
  assets_ = std::make_unique<Assets>(options.staticDir.empty() ? Assets::defaultStaticDir() : options.staticDir,
                                     options.leafletDir.empty() ? Assets::defaultLeafletDir() : options.leafletDir,
                                     options.chartDir.empty() ? Assets::defaultChartDir() : options.chartDir);
  // Checked before the port is bound, so a broken installation fails at the start and not at the
  // first visit.
  if (assets_->find("/fleet.html") == nullptr) throw client::Error("the page's assets lack fleet.html");
  historyDir_ = historyDir(options);
  // Must come before the fleet: its callback uses the secret and the connections made here, and
  // may run as soon as the fleet exists.
  listen(port);
  fleet_ = std::make_unique<Fleet>(fleetOptions(options), [this](FleetSite& site) {
    // Each site gets the options of a single-site server, narrowed to its own naming service and
    // component.
    ServeOptions siteOptions = options_;
    siteOptions.all = false;
    siteOptions.naming = site.namingService;
    siteOptions.component = site.path;
    // Every floor's component may be Atlasmind0: a site's store is named
    // after its naming service and path. It is the same file when the site
    // comes back, after a restart of this server too.
    siteOptions.noHistory = historyDir_.empty();
    siteOptions.historyOptional = true;
    if (!historyDir_.empty()) siteOptions.history = siteHistoryFile(historyDir_, site.namingService, site.path);
    // The routes keep references to the link, assets, secret and connections, so they have to go
    // before any of these.
    auto routes = std::make_unique<SiteRoutes>(
      *site.link, *assets_, siteOptions, [this] { return stopping_.load(); }, *secret_, http_->connections(),
      "site/" + site.name);
    // Locked for the insertion only; building the routes does not hold up requests to other sites.
    std::lock_guard<std::mutex> lock(routesMutex_);
    routes_[site.name] = std::move(routes);
  });
  // The braces fill the members in the order FleetContext declares them. The pointer that routesOf
  // returns is used after the lock is released, which holds because routes_ is cleared only in the
  // destructor, after the connections are shut down.
  context_ = std::unique_ptr<FleetContext>(new FleetContext{*http_,
                                                            *fleet_,
                                                            *assets_,
                                                            [this](const std::string& name) {
                                                              std::lock_guard<std::mutex> lock(routesMutex_);
                                                              const auto it = routes_.find(name);
                                                              return it == routes_.end() ? nullptr : it->second.get();
                                                            },
                                                            [this] { return stopping_.load(); },
                                                            *secret_,
                                                            http_->connections(),
                                                            {}});
  installFleetRoutes(*context_);
}

// The single-site server's door: the same Host and Origin checks, write
// secret and body bounds, each site's routes judged by their own paths.
void FleetServer::listen(int port)
{
  if (!isLoopback(host_))
    std::cerr << "atlasmind serve: warning: listening on " << host_
              << ", beyond this machine: anyone who reaches the port can read the sites" << std::endl;
  http_ = std::make_unique<HttpServer>(ConnectionLimits{}, 16);
  http_->set_keep_alive_max_count(1000);
  http_->set_tcp_nodelay(true);
  http_->set_payload_max_length(512u << 20);
  // SO_REUSEADDR lets a restarted server bind although old connections of the port still linger.
  http_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Port 0 takes any free one and yields its number; a given port yields itself or -1. The secret,
  // the gate and url() need the real number, so they come after this.
  port_ = port == 0 ? http_->bind_to_any_port(host_) : (http_->bind_to_port(host_, port) ? port : -1);
  if (port_ <= 0)
    throw client::Error("cannot listen on " + options_.listen + " (in use, or not an address of this machine?)");
  secret_ = std::make_unique<WriteSecret>(port_, std::string());
  gate_ = std::make_unique<RequestGate>(hostNames(host_, options_.allowHosts), port_, *secret_,
                                        ConnectionControl{HttpServer::limitBody, HttpServer::closeAfterReply});
  // The gate sees the path as the site's routes will: /site/floor2/api/x is checked as /api/x.
  // Only the copy is changed, so routing still gets the full path. Paths that are not below a site
  // are checked as they are.
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    static const std::regex site(R"(/site/[^/]+(/.*))");
    std::smatch m;
    if (!std::regex_match(req.path, m, site)) return gate_->check(req, res);
    httplib::Request own = req;
    own.path = m[1];
    return gate_->check(own, res);
  });
  installRefusals(*http_);
}

// Order matters. Stopping the fleet first means no new site adds routes; then the connections end.
// The context goes next, joining the feed's thread while the fleet it reads still exists, and the
// routes go before the fleet because they refer to its links.
FleetServer::~FleetServer()
{
  stop();
  if (fleet_) fleet_->stop();
  if (http_) http_->shutdown();
  context_.reset();
  {
    std::lock_guard<std::mutex> lock(routesMutex_);
    routes_.clear();
  }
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

// The flag goes up first, so that whatever polls `stopping` sees it while the server winds down.
// The watcher and the destructor may both call this.
void FleetServer::stop()
{
  stopping_ = true;
  if (http_) http_->stop();
}

int serveFleet(const ServeOptions& options)
{
  FleetServer server(options);
  // Writing to a connection the browser has closed would otherwise end the process.
  std::signal(SIGPIPE, SIG_IGN);
  client::catchStopSignals();
  // Stopping the server is left to an ordinary thread, as little is allowed inside a signal
  // handler.
  std::thread watcher([&server] {
    while (!client::stopRequested()) client::pauseFor(3600);
    server.stop();
  });
  std::cout << "atlasmind serve: every Atlasmind of " << options.naming << " at " << server.url() << std::endl;
  server.run();
  // If run() returns without a signal, the watcher is still waiting; this releases it, or the join
  // would hang.
  client::requestStop();
  watcher.join();
  return 0;
}

} // namespace atlasmind::web
