#include "SiteRoutes.h"

#include <regex>
#include <utility>
#include <vector>

namespace atlasmind::web {

namespace {

// httplib routes only the requests it read itself and keeps its tables
// private. An explicit instantiation may name private members (the access
// rules do not apply to its arguments), which lets this file read the two
// tables the installers fill; the header and the library come from one
// package, so the layout is the one compiled here.
using Handlers = std::vector<std::pair<std::regex, httplib::Server::Handler>>;

template <class Tag, typename Tag::type Member>
struct Grant
{
  friend typename Tag::type member(Tag) { return Member; }
};

struct GetTable
{
  using type = Handlers httplib::Server::*;
  friend type member(GetTable);
};

struct PostTable
{
  using type = Handlers httplib::Server::*;
  friend type member(PostTable);
};

template struct Grant<GetTable, &httplib::Server::get_handlers_>;
template struct Grant<PostTable, &httplib::Server::post_handlers_>;

} // namespace

SiteRoutes::SiteRoutes(SiteLink& site, const Assets& assets, const ServeOptions& options,
                       std::function<bool()> stopping, const WriteSecret& secret, Connections& connections,
                       const std::string& channel)
  : options_(options)
{
  context_ = std::unique_ptr<RouteContext>(new RouteContext{table_,
                                                            site,
                                                            tiles_,
                                                            assets,
                                                            options_,
                                                            countsMutex_,
                                                            counts_,
                                                            std::move(stopping),
                                                            {},
                                                            secret,
                                                            pages_,
                                                            {},
                                                            connections,
                                                            {},
                                                            channel});
  installRoutes(*context_);
}

bool SiteRoutes::dispatch(httplib::Request& req, httplib::Response& res)
{
  const Handlers* handlers = nullptr;
  if (req.method == "GET" || req.method == "HEAD")
    handlers = &(table_.*member(GetTable{}));
  else if (req.method == "POST")
    handlers = &(table_.*member(PostTable{}));
  if (handlers == nullptr) return false;
  for (const auto& [pattern, handler] : *handlers) {
    if (std::regex_match(req.path, req.matches, pattern)) {
      handler(req, res);
      return true;
    }
  }
  return false;
}

} // namespace atlasmind::web
