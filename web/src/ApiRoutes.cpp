// The JSON API, the health check and the metrics.
#include "AreasDocument.h"
#include "Convexity.h"
#include "Routes.h"
#include "Tiles.h"

#include <httplib.h>

#include <sstream>

namespace atlasmind::web {

// Sets `no-store` because these bodies report live state, so a browser must ask again. dump()
// throws a json::type_error on a string that isn't valid UTF-8, so text put into `body` has to be
// UTF-8.
void sendJson(httplib::Response& res, const nlohmann::json& body, int status)
{
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json");
}

// The nested braces make an object, not an array: status 404 with "no such area" sends
// {"error":"no such area"}.
void sendError(httplib::Response& res, int status, const std::string& message)
{
  sendJson(res, {{"error", message}}, status);
}

// Turns one snapshot into the status object. `persons` in the result is the sum of the areas'
// populations, not the length of s.persons: areas holding 3 and 4 give 7, whatever was sampled.
// The sampled points go out as `positions`.
nlohmann::json snapshotJson(const Snapshot& s, bool withAreas)
{
  long persons = 0;
  // Made an array explicitly, so that a snapshot with no areas gives [] and not null; `load` and
  // `positions` below are typed for the same reason.
  nlohmann::json populations = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i) {
    const auto& a = s.areas->data[i];
    persons += a.population;
    populations.push_back({{"id", a.id}, {"population", a.population}});
  }
  nlohmann::json load = nlohmann::json::object();
  for (const auto& [k, v] : s.loadProperties) load[k] = v;
  // The map identity goes out as text because a JavaScript number holds integers exactly only up
  // to 2^53.
  nlohmann::json j{{"seq", s.seq},
                   {"reachable", s.reachable},
                   {"problem", s.problem},
                   {"state", s.state},
                   {"file", s.file},
                   {"load", load},
                   {"mapIdentity", std::to_string(s.mapIdentity)},
                   {"updatedAt", s.updatedAt},
                   {"polledAt", s.polledAt},
                   {"reachedAt", s.reachedAt},
                   {"persons", persons},
                   {"populations", populations}};
  nlohmann::json dots = nlohmann::json::array();
  for (const auto& p : s.persons) dots.push_back({p.x, p.y});
  j["positions"] = dots;
  j["positionsAt"] = s.personsAt;
  // areasToJson returns a whole document; just its "areas" member is nested here.
  if (withAreas) j["areas"] = site::areasToJson(*s.areas)["areas"];
  return j;
}

// The status part leaves the areas out; /api/areas serves them.
nlohmann::json configJson(RouteContext& context, const Snapshot& s)
{
  const auto& c = s.config;
  const ZoomRange zoom = zoomRange(c);
  nlohmann::json j{
    {"component", context.site.componentName()},
    {"naming", context.site.namingService()},
    {"status", snapshotJson(s, false)},
    {"map",
     {{"width", c.width},
      {"height", c.height},
      {"xScale", c.xScale},
      {"yScale", c.yScale},
      {"origin", {{"x", c.origin.position.x}, {"y", c.origin.position.y}, {"heading", c.origin.heading}}}}},
    {"tiles", {{"size", tileSize}, {"minZoom", zoom.min}, {"maxZoom", zoom.max}}},
    {"modules", context.assets.modules()},
    {"personsFrom", context.options.personsFrom},
    {"maxUpdatesPerSecond", 10}};
  // The extras run last and get the finished object, so one can add keys or replace any set above.
  for (const auto& extra : context.configExtras) extra(j);
  return j;
}

namespace {

// Reads latest() once, so that the snapshot and the reachable flag passed with it agree.
std::string metricsText(RouteContext& context)
{
  std::ostringstream out;
  const auto s = context.site.latest();
  writeSiteMetrics(out, {SiteMetrics{"", s, s->reachable, &context, true}});
  writeBuildInfo(out);
  return out.str();
}

} // namespace

// The handlers keep a reference to `context`, so it must outlive them. Each request takes one
// snapshot from latest() and answers from that alone, so the values within a reply belong together
// even if a newer snapshot arrives meanwhile.
void installApiRoutes(RouteContext& context)
{
  auto& routes = context.routes;
  routes.get("/healthz", [&context](const httplib::Request&, httplib::Response& res) {
    const auto s = context.site.latest();
    res.set_header("Cache-Control", "no-store");
    // A probe needs just the status: 200 while the component is reachable, otherwise 503 with the
    // reason as text.
    if (s->reachable)
      res.set_content("ok\n", "text/plain");
    else
      res.status = 503, res.set_content("component not reachable: " + s->problem + "\n", "text/plain");
  });
  routes.get("/api/areas", [&context](const httplib::Request&, httplib::Response& res) {
    const auto s = context.site.latest();
    if (s->reachable) return sendJson(res, site::areasToJson(*s->areas));
    // As /healthz says: not live. The last areas still come, marked stale,
    // with since when (0: never reached).
    nlohmann::json body = site::areasToJson(*s->areas);
    // The stale keys sit beside the usual ones, so a client can read the areas the same way in
    // both cases.
    body["stale"] = true;
    body["staleSince"] = s->reachedAt;
    body["problem"] = s->problem;
    sendJson(res, body, 503);
  });
  // Whether the component counts persons in each area, by its own polygon test.
  routes.get("/api/shapes", [&context](const httplib::Request&, httplib::Response& res) {
    // Works from the last snapshot whether or not the component is reachable, and doesn't mark it
    // stale; the config, status and persons routes do the same.
    const auto s = context.site.latest();
    nlohmann::json shapes = nlohmann::json::array();
    for (CORBA::ULong i = 0; i < s->areas->data.length(); ++i) {
      // `counts` is true for exactly one AreaShape value; the note is sent for every shape, that
      // one included.
      const auto shape = site::areaShape(s->areas->data[i]);
      shapes.push_back(
        {{"id", s->areas->data[i].id}, {"counts", shape == site::AreaShape::counts}, {"note", site::shapeNote(shape)}});
    }
    sendJson(res, shapes);
  });
  routes.get("/api/config", [&context](const httplib::Request&, httplib::Response& res) {
    sendJson(res, configJson(context, *context.site.latest()));
  });
  routes.get("/api/status", [&context](const httplib::Request&, httplib::Response& res) {
    sendJson(res, snapshotJson(*context.site.latest(), false));
  });
  // The latest sample of --persons-from (none without it).
  routes.get("/api/persons", [&context](const httplib::Request&, httplib::Response& res) {
    const auto s = context.site.latest();
    nlohmann::json positions = nlohmann::json::array();
    // Each point becomes a pair, so (1.5, 2) is sent as [1.5,2.0], the same form as in
    // snapshotJson.
    for (const auto& p : s->persons) positions.push_back({p.x, p.y});
    sendJson(res, {{"from", context.options.personsFrom}, {"at", s->personsAt}, {"positions", positions}});
  });
  routes.get("/metrics", [&context](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    // Version 0.0.4 names the Prometheus text format. The status isn't changed for an unreachable
    // component, so scraping goes on.
    res.set_content(metricsText(context), "text/plain; version=0.0.4; charset=utf-8");
  });
}

} // namespace atlasmind::web
