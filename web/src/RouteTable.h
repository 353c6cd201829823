// One site's routes as its installers register them, in order. A server of
// one site hands them to its HTTP server as they are; a server of many keeps
// a table per site and runs each site's own for the requests below
// /site/NAME/, the prefix taken off, so every route works there as it does
// at the root of a single site's server.
#pragma once

#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

namespace atlasmind::web {

class RouteTable
{
public:
  using Handler = httplib::Server::Handler;

  // `pattern` as the HTTP server takes it: a regular expression the whole
  // path must match, its groups in req.matches. GET routes answer HEAD too.
  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler);

  // Registers every route on `server`, in the order they came.
  void installOn(httplib::Server& server) const;
  // Runs the first route of req's method that matches req.path, as the
  // server would; false when none does.
  bool dispatch(httplib::Request& req, httplib::Response& res) const;

private:
  struct Route
  {
    bool post;
    std::string pattern;
    std::regex regex;
    Handler handler;
  };
  std::vector<Route> routes_;
};

} // namespace atlasmind::web
