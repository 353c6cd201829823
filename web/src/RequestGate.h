// The door every request passes before its route: the Host must be a name
// this server answers to (421 otherwise, against DNS rebinding), a request
// that changes anything must come from the server's own origin, carry the
// write secret and, where the route takes JSON, say so; every body is
// bounded by what its route needs (413 at once when it says more).
#pragma once

#include "WriteSecret.h"

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace atlasmind::web {

// What a route takes: its largest body and of which kind, and whether it
// needs the write secret.
struct RoutePolicy
{
  enum class Body { none, json, any, form };
  std::size_t maxBody = 0;
  Body body = Body::none;
  bool secret = false;
};

// The policy of a request by its method and path.
RoutePolicy routePolicy(const std::string& method, const std::string& path);

// Names a Host header may give: the listen address, the loopback names, the
// machine's own addresses and name when it listens on every address, and
// `extra` (--allow-host).
std::set<std::string> hostNames(const std::string& listenHost, const std::vector<std::string>& extra);
bool isLoopback(const std::string& host);

// What the gate may ask of the connection a request came on.
struct ConnectionControl
{
  std::function<void(std::size_t)> limitBody; // read no more of the coming body than this
  std::function<void()> closeAfterReply;      // what follows on the connection is not to be read
};

class RequestGate
{
public:
  RequestGate(std::set<std::string> hosts, int port, const WriteSecret& secret, ConnectionControl connection);

  httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res) const;

private:
  bool hostAllowed(const std::string& host) const;
  bool writeAllowed(const httplib::Request& req, const RoutePolicy& policy, httplib::Response& res) const;
  void offerCookie(const httplib::Request& req, httplib::Response& res) const;

  std::set<std::string> hosts_;
  int port_;
  const WriteSecret& secret_;
  ConnectionControl connection_;
};

} // namespace atlasmind::web
