#include "WebServer.h"

#include "FleetServer.h"
#include "Refusal.h"

#include <client/Error.h>
#include <client/StopSignals.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include <malloc.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace atlasmind::web {

namespace {

constexpr std::size_t maxRequestBody = 512u << 20; // routes bound their own bodies below this

} // namespace

// "host:port", "[v6]:port", ":port" or "port".
std::pair<std::string, int> splitListen(const std::string& listen)
{
  std::string host = "127.0.0.1", port = listen;
  const auto colon = listen.rfind(':');
  if (colon != std::string::npos) {
    host = listen.substr(0, colon);
    port = listen.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "127.0.0.1";
  }
  char* end = nullptr;
  const long n = std::strtol(port.c_str(), &end, 10);
  if (port.empty() || end == nullptr || *end != '\0' || n < 0 || n > 65535)
    throw client::UsageError("--listen " + listen + ": the port must be a number from 0 to 65535");
  return {host, static_cast<int>(n)};
}

namespace {

// Why binding host:port fails, found by binding a plain socket as the server
// would: "is already in use" or the system's words.
std::string bindFailure(const std::string& host, int port)
{
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
    return "is not an address of this machine";
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  ::freeaddrinfo(found);
  if (bound) return "could not be bound";
  return error == EADDRINUSE ? "is already in use" : std::string("cannot be bound: ") + std::strerror(error);
}

} // namespace

namespace {

// Writing from beyond this machine needs a secret that is not handed to
// whoever asks for the page.
void checkExposure(const std::string& host, const ServeOptions& options)
{
  if (isLoopback(host)) return;
  if (!options.allowWrite.empty() && options.tokenFile.empty())
    throw client::UsageError("--allow-write with --listen " + options.listen +
                             " (beyond this machine) needs --token FILE, so that only holders of the token can write");
  std::cerr << "atlasmind serve: warning: listening on " << host
            << ", beyond this machine: anyone who reaches the port can read the site" << std::endl;
}

} // namespace

WebServer::WebServer(const ServeOptions& options) : options_(options)
{
  const auto [host, port] = splitListen(options.listen);
  host_ = host;
  checkExposure(host_, options);
  const std::string token = options.tokenFile.empty() ? std::string() : readTokenFile(options.tokenFile);
  assets_ = std::make_unique<Assets>(options.staticDir.empty() ? Assets::defaultStaticDir() : options.staticDir,
                                     options.leafletDir.empty() ? Assets::defaultLeafletDir() : options.leafletDir,
                                     options.chartDir.empty() ? Assets::defaultChartDir() : options.chartDir);
  // The tracker is joined before the poller makes its first calls: the two
  // would otherwise race on the stubs' first-use statics.
  site_ = std::make_unique<SiteLink>(options.orb, options.naming, options.component, 10, [&](SiteLink& site) {
    if (!options.personsFrom.empty())
      persons_ = std::make_unique<PersonsInput>(options.naming, site.orb(), options.personsFrom, site);
  });
  // Workers only while a request is read and answered; waiting connections
  // and live streams are the connection loop's.
  http_ = std::make_unique<HttpServer>(ConnectionLimits{}, 16);
  http_->connections().onStream([this](const std::string& browser, bool open) {
    open ? pages_.opened(browser) : pages_.closed(browser);
    std::lock_guard<std::mutex> lock(countsMutex_);
    open ? ++counts_.streams : --counts_.streams;
  });
  http_->set_keep_alive_max_count(1000);
  // Headers and body go out in separate writes; without this a kept-alive
  // connection waits for the delayed acknowledgement on every reply.
  http_->set_tcp_nodelay(true);
  http_->set_payload_max_length(maxRequestBody);
  // The library's default adds SO_REUSEPORT, which lets a second server share
  // a port in use; only a port left in TIME_WAIT may be taken again.
  http_->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  port_ = port == 0 ? http_->bind_to_any_port(host_) : (http_->bind_to_port(host_, port) ? port : -1);
  if (port_ <= 0) {
    const std::string where = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    throw client::Error(where + ":" + std::to_string(port) + " " + bindFailure(host_, port));
  }
  secret_ = std::make_unique<WriteSecret>(port_, token);
  gate_ = std::make_unique<RequestGate>(hostNames(host_, options.allowHosts), port_, *secret_,
                                        ConnectionControl{HttpServer::limitBody, HttpServer::closeAfterReply});
  http_->set_pre_routing_handler(
    [this](const httplib::Request& req, httplib::Response& res) { return gate_->check(req, res); });
  installRefusals(*http_);
  context_ = std::unique_ptr<RouteContext>(new RouteContext{routes_,
                                                            *site_,
                                                            tiles_,
                                                            *assets_,
                                                            options_,
                                                            countsMutex_,
                                                            counts_,
                                                            [this] { return stopping_.load(); },
                                                            {},
                                                            *secret_,
                                                            pages_,
                                                            {},
                                                            http_->connections()});
  installRoutes(*context_);
  routes_.installOn(*http_);
}

WebServer::~WebServer()
{
  stop();
  // Workers and the event feed read the site: they end before it does.
  if (http_) http_->shutdown();
  context_.reset();
  persons_.reset();
  site_.reset();
}

std::string WebServer::url() const
{
  const std::string host = host_ == "0.0.0.0" || host_ == "::" ? "127.0.0.1" : host_;
  return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port_) +
         "/";
}

void WebServer::run()
{
  http_->listen_after_bind();
}

void WebServer::stop()
{
  stopping_ = true;
  if (http_) http_->stop();
}

namespace {

// A worker that meets an editor request at its limits leaves the peak of it
// in its own malloc arena, which glibc never gives back from the middle:
// with an arena per worker the server's resident memory was the workers
// times that peak (400 MB). A few arenas shared by all bound it to a few
// peaks. Sound process-wide: this process is the server alone, and its
// workers spend their time encoding and sending, not in malloc's locks.
void shareAllocatorArenas()
{
  ::mallopt(M_ARENA_MAX, 4);
}

} // namespace

int serve(const ServeOptions& options)
{
  shareAllocatorArenas();
  if (options.all) return serveFleet(options);
  WebServer server(options);
  std::signal(SIGPIPE, SIG_IGN);
  client::catchStopSignals();
  std::thread watcher([&server] {
    while (!client::stopRequested()) client::pauseFor(3600);
    server.stop();
  });
  std::cout << "atlasmind serve: " << options.component << " at " << server.url() << std::endl;
  server.run();
  client::requestStop();
  watcher.join();
  return 0;
}

} // namespace atlasmind::web
