/*
 * Decides for each request whether it may go on to its route. check tests the Host name first,
 * then looks up the route's policy, bounds the body, and tests origin, content type and write
 * secret. A failed test writes its error into the response and returns Handled, which ends the
 * request; Unhandled lets routing continue. check has to run before the body is read, since it
 * sets the limit for that read.
 */
#include "RequestGate.h"

#include "Routes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace atlasmind::web {

namespace {

using Body = RoutePolicy::Body;

constexpr std::size_t siteBytes = 512u << 20; // an uploaded area-info file or ROS map
constexpr std::size_t editBytes = 16u << 20;  // the areas of an edit, as JSON
constexpr std::size_t smallBytes = 64u << 10;

std::string lower(std::string s)
{
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Counts every method but these three as a write, unknown ones included.
bool changesState(const std::string& method)
{
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// Parameters are cut off first, so "application/json; charset=utf-8" passes.
bool isJson(const std::string& contentType)
{
  const std::string type = lower(contentType.substr(0, contentType.find(';')));
  return type == "application/json";
}

// Splits "name:port", "[v6]:port" or "name"; port -1 when none is given.
std::pair<std::string, int> splitHost(const std::string& header)
{
  std::string name = header;
  int port = -1;
  const auto close = header.rfind(']');
  const auto colon = header.rfind(':');
  // A colon before the closing bracket belongs to the IPv6 address: "[::1]" has no port,
  // "[::1]:8080" has 8080.
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    name = header.substr(0, colon);
    const std::string digits = header.substr(colon + 1);
    // Five digits at most keep stoi from overflowing. The empty name returned here is what
    // hostAllowed refuses, so "localhost:" fails.
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return {"", 0};
    port = std::stoi(digits);
  }
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return {lower(name), port};
}

void refuse(httplib::Response& res, int status, const std::string& message)
{
  sendError(res, status, message);
}

} // namespace

// Rules run from specific to general, so the two upload paths must stand before the /api/editor/
// prefix. A GET below that prefix takes no body yet needs the secret; a GET elsewhere does not.
RoutePolicy routePolicy(const std::string& method, const std::string& path)
{
  if (method == "POST" && path == "/api/editor/upload") return {siteBytes, Body::any, true};
  if (method == "POST" && path == "/api/editor/ros") return {siteBytes, Body::form, true};
  if (method == "POST" && path.rfind("/api/editor/", 0) == 0) return {editBytes, Body::json, true};
  if (path.rfind("/api/editor/", 0) == 0) return {smallBytes, Body::none, true};
  if (changesState(method)) return {smallBytes, Body::json, true};
  return {smallBytes, Body::none, false};
}

bool isLoopback(const std::string& host)
{
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return host == "::1" || lower(host) == "localhost";
}

std::set<std::string> hostNames(const std::string& listenHost, const std::vector<std::string>& extra)
{
  std::set<std::string> names{"localhost", "127.0.0.1", "::1", lower(listenHost)};
  for (const auto& e : extra) names.insert(lower(e));
  // Listening on one address, the server needs no further names; only the wildcards add the
  // machine's own.
  if (listenHost != "0.0.0.0" && listenHost != "::") return names;
  char name[256] = {};
  // One byte is held back so that the zeroed buffer stays terminated even if the name is cut
  // short.
  if (::gethostname(name, sizeof name - 1) == 0) {
    const std::string full = lower(name);
    names.insert(full);
    // "hall.lan" also adds "hall"; a name without a dot yields itself again, which the set
    // absorbs.
    names.insert(full.substr(0, full.find('.')));
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return names;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface may be listed without an address.
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = a->ifa_addr->sa_family;
    const void* where =
      family == AF_INET    ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr)
      : family == AF_INET6 ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr)
                           : nullptr;
    if (where != nullptr && inet_ntop(family, where, text, sizeof text) != nullptr) names.insert(lower(text));
  }
  ::freeifaddrs(list);
  return names;
}

// The secret is kept by reference and must outlive the gate. hosts must be in lower case, as
// hostNames returns them, because the Host header is lowered before the lookup.
RequestGate::RequestGate(std::set<std::string> hosts, int port, const WriteSecret& secret, ConnectionControl connection)
  : hosts_(std::move(hosts)), port_(port), secret_(secret), connection_(std::move(connection))
{
}

bool RequestGate::hostAllowed(const std::string& header) const
{
  const auto [name, port] = splitHost(header);
  return !name.empty() && (port == -1 || port == port_) && hosts_.count(name) > 0;
}

bool RequestGate::writeAllowed(const httplib::Request& req, const RoutePolicy& policy, httplib::Response& res) const
{
  if (changesState(req.method)) {
    const std::string origin = req.get_header_value("Origin");
    // Host has already passed hostAllowed, so it can stand for the server's own origin. A request
    // without Origin, as command-line clients send, goes on to the secret check; "null" is
    // refused.
    if (req.has_header("Origin") && lower(origin) != "http://" + lower(req.get_header_value("Host"))) {
      refuse(res, 403, "a request from " + origin + " may not change anything here; only this server's own page may");
      return false;
    }
    if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
      refuse(res, 403, "a request from another site may not change anything here");
      return false;
    }
  }
  if (policy.body == Body::json && !isJson(req.get_header_value("Content-Type"))) {
    refuse(res, 415, "send the request body as JSON, with Content-Type: application/json");
    return false;
  }
  // Outside the method test above, so that editor GETs need the secret too.
  if (policy.secret && !secret_.browserOf(req)) {
    refuse(res, 403,
           secret_.needsToken()
             ? "this needs the server's token: open the page once as /?token=TOKEN, or send Authorization: Bearer TOKEN"
             : "this needs the server's write cookie, which the page's own address (/) sets; reload the page");
    return false;
  }
  return true;
}

void RequestGate::offerCookie(const httplib::Request& req, httplib::Response& res) const
{
  if (req.method != "GET" || (req.path != "/" && req.path != "/index.html")) return;
  const bool showsToken = req.has_param("token");
  // A wrong token gets neither cookie nor redirect, and the page is served as usual.
  if (showsToken && !secret_.tokenMatches(req.get_param_value("token"))) return;
  if (secret_.needsToken() && !showsToken) return;
  if (!secret_.browserOf(req)) res.set_header("Set-Cookie", secret_.newCookie());
  if (showsToken) res.set_redirect("/", 303); // the token leaves the address bar and the history
}

httplib::Server::HandlerResponse RequestGate::check(const httplib::Request& req, httplib::Response& res) const
{
  using Handled = httplib::Server::HandlerResponse;
  if (!hostAllowed(req.get_header_value("Host"))) {
    refuse(res, 421,
           "'" + req.get_header_value("Host") + "' is not a name this server answers to (add it with --allow-host)");
    return Handled::Handled;
  }
  const RoutePolicy policy = routePolicy(req.method, req.path);
  connection_.limitBody(policy.maxBody);
  // Reads as 0 when the header is absent; a body of undeclared length is then held only by
  // limitBody.
  const auto declared = req.get_header_value<std::uint64_t>("Content-Length");
  if (req.has_header("Content-Length") && declared > policy.maxBody) {
    refuse(res, 413, "the body is larger than the " + std::to_string(policy.maxBody) + " bytes this route takes");
    connection_.closeAfterReply(); // the body is not read, so nothing after it can be
    return Handled::Handled;
  }
  if (!writeAllowed(req, policy, res)) return Handled::Handled;
  offerCookie(req, res);
  // This status is how offerCookie tells that it has redirected; going on would let the route
  // answer over it.
  if (res.status == 303) return Handled::Handled;
  return Handled::Unhandled;
}

} // namespace atlasmind::web
