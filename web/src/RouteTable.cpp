/*
 * Keeps routes in the order they are registered and either hands them to an HTTP server or matches
 * requests itself. In dispatch the first match wins, so a broad pattern must be registered after
 * the narrower ones it covers.
 */
#include "RouteTable.h"

#include <utility>

namespace atlasmind::web {

void RouteTable::get(const std::string& pattern, Handler handler)
{
  routes_.push_back(Route{false, pattern, std::regex(pattern), std::move(handler)});
}

void RouteTable::post(const std::string& pattern, Handler handler)
{
  routes_.push_back(Route{true, pattern, std::regex(pattern), std::move(handler)});
}

void RouteTable::installOn(httplib::Server& server) const
{
  for (const Route& r : routes_) r.post ? server.Post(r.pattern, r.handler) : server.Get(r.pattern, r.handler);
}

bool RouteTable::dispatch(httplib::Request& req, httplib::Response& res) const
{
  const bool post = req.method == "POST";
  if (!post && req.method != "GET" && req.method != "HEAD") return false;
  for (const Route& r : routes_) {
    // HEAD compares as not POST and so runs GET handlers. req.matches points into req.path, which
    // must stay unchanged while a handler uses the groups.
    if (r.post == post && std::regex_match(req.path, req.matches, r.regex)) {
      r.handler(req, res);
      return true;
    }
  }
  return false;
}

} // namespace atlasmind::web
