// The page's files, answered from memory. The request path is only ever a
// key into the table: no part of it is joined to a directory, so no
// request can name a file outside the bundled assets.
#include "Routes.h"

#include <httplib.h>

namespace atlasmind::web {

void installStaticRoutes(RouteContext& context)
{
  context.routes.get(R"(/.*)", [&context](const httplib::Request& req, httplib::Response& res) {
    const Asset* asset = context.assets.find(req.path);
    if (asset == nullptr) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(asset->body, asset->type);
  });
}

} // namespace atlasmind::web
