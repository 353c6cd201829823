// The JSON API, the health check and the metrics.
#include "AreasDocument.h"
#include "Convexity.h"
#include "Routes.h"
#include "Tiles.h"

#include <httplib.h>

#include <atlasmind/BuildInfo.h>
#include <atlasmind/LoadOutcomeKeys.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace atlasmind::web {

void sendJson(httplib::Response& res, const nlohmann::json& body, int status)
{
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message)
{
  sendJson(res, {{"error", message}}, status);
}

nlohmann::json snapshotJson(const Snapshot& s, bool withAreas)
{
  long persons = 0;
  nlohmann::json populations = nlohmann::json::array();
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i) {
    const auto& a = s.areas->data[i];
    persons += a.population;
    populations.push_back({{"id", a.id}, {"population", a.population}});
  }
  nlohmann::json load = nlohmann::json::object();
  for (const auto& [k, v] : s.loadProperties) load[k] = v;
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
  if (withAreas) j["areas"] = site::areasToJson(*s.areas)["areas"];
  return j;
}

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
  for (const auto& extra : context.configExtras) extra(j);
  return j;
}

namespace {

// Label values escaped as the text exposition format wants.
std::string label(const std::string& v)
{
  std::string out;
  for (char c : v) {
    if (c == '\\' || c == '"')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string number(double v)
{
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::ostringstream out;
  out << std::setprecision(17) << v;
  return out.str();
}

// Unix seconds of "2026-01-31T12:00:00.250Z", NaN for anything else.
double utcSeconds(const std::string& text)
{
  std::tm t{};
  double seconds = 0;
  char zone = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &seconds, &zone) != 7 ||
      zone != 'Z')
    return std::nan("");
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<double>(::timegm(&t)) + seconds;
}

// What the component says of its loads, each fact in a series of its own:
// a label that changed with every load would start a new series each time.
template <class Family>
void loadMetrics(std::ostringstream& out, Family& family, const Snapshot& s)
{
  std::string file, ended;
  for (const auto& [k, v] : s.loadProperties) {
    if (k == loadkeys::file) file = v;
    if (k == loadkeys::ended) ended = v;
  }
  family("atlasmind_load_info", "gauge", "The file configured and the file the component last read, as labels.");
  out << "atlasmind_load_info{configured_file=\"" << label(s.file) << "\",file=\"" << label(file) << "\"} 1\n";
  family("atlasmind_last_load_timestamp_seconds", "gauge", "Unix time at which the component's last load ended.");
  out << "atlasmind_last_load_timestamp_seconds " << number(utcSeconds(ended)) << '\n';
  family("atlasmind_loads_total", "counter", "Loads of the area-info file this server saw end, by outcome.");
  for (const char* o : {loadkeys::loaded, loadkeys::partial, loadkeys::notOpened}) {
    const auto seen = s.loadsSeen.find(o);
    out << "atlasmind_loads_total{outcome=\"" << o << "\"} " << (seen == s.loadsSeen.end() ? 0 : seen->second) << '\n';
  }
  family("atlasmind_persons_received_total", "counter", "Persons in all samples received from --persons-from.");
  out << "atlasmind_persons_received_total " << s.personsReceived << '\n';
  family("atlasmind_build_info", "gauge", "The version and commit of this server, as labels.");
  out << "atlasmind_build_info{version=\"" << ATLASMIND_VERSION << "\",commit=\"" << ATLASMIND_GIT_COMMIT << "\"} 1\n";
}

std::string metricsText(RouteContext& context, const Snapshot& s)
{
  std::ostringstream out;
  auto family = [&](const char* name, const char* type, const char* help) {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  };
  family("atlasmind_up", "gauge", "1 when the last poll reached the component.");
  out << "atlasmind_up " << (s.reachable ? 1 : 0) << '\n';
  family("atlasmind_area_population", "gauge", "Persons the component counted in the area in its last cycle.");
  long persons = 0;
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i) {
    const auto& a = s.areas->data[i];
    persons += a.population;
    out << "atlasmind_area_population{id=\"" << a.id << "\"} " << a.population << '\n';
  }
  family("atlasmind_persons_counted", "gauge", "Persons counted in all areas together.");
  out << "atlasmind_persons_counted " << persons << '\n';
  family("atlasmind_areas", "gauge", "Areas the component holds.");
  out << "atlasmind_areas " << s.areas->data.length() << '\n';
  family("atlasmind_last_count_timestamp_seconds", "gauge",
         "Unix time at which the server last saw the populations or areas change.");
  out << "atlasmind_last_count_timestamp_seconds " << number(s.updatedAt) << '\n';
  family("atlasmind_component_state", "gauge", "1 for the component's current lifecycle state.");
  for (const char* state : {"CREATED", "INACTIVE", "ACTIVE", "ERROR"})
    out << "atlasmind_component_state{state=\"" << state << "\"} " << (s.state == state ? 1 : 0) << '\n';
  std::string outcome;
  for (const auto& [k, v] : s.loadProperties)
    if (k == "outcome") outcome = v;
  family("atlasmind_load_outcome", "gauge", "1 for the outcome of the component's last load of its area-info file.");
  for (const char* o : {"loaded", "partial", "not opened"})
    out << "atlasmind_load_outcome{outcome=\"" << o << "\"} " << (outcome == o ? 1 : 0) << '\n';
  loadMetrics(out, family, s);
  const LinkTimings t = context.site.timings();
  family("atlasmind_fetch_seconds", "summary", "Time spent in calls to the component, by operation.");
  out << "atlasmind_fetch_seconds_sum{call=\"getAreaInfo\"} " << number(t.areaSeconds) << '\n';
  out << "atlasmind_fetch_seconds_count{call=\"getAreaInfo\"} " << t.areaCalls << '\n';
  out << "atlasmind_fetch_seconds_sum{call=\"getAbsoluteOGMap\"} " << number(t.mapSeconds) << '\n';
  out << "atlasmind_fetch_seconds_count{call=\"getAbsoluteOGMap\"} " << t.mapCalls << '\n';
  family("atlasmind_fetch_failures_total", "counter", "Calls to the component that failed.");
  out << "atlasmind_fetch_failures_total " << t.failures << '\n';
  RequestCounts counts;
  {
    std::lock_guard<std::mutex> lock(context.countsMutex);
    counts = context.counts;
  }
  const auto cache = context.tiles.counts();
  family("atlasmind_tile_seconds", "summary", "Time to build tiles that were not cached.");
  out << "atlasmind_tile_seconds_sum " << number(counts.tileSeconds) << '\n';
  out << "atlasmind_tile_seconds_count " << counts.tiles << '\n';
  family("atlasmind_tile_cache_hits_total", "counter", "Tiles answered from the cache.");
  out << "atlasmind_tile_cache_hits_total " << cache.hits << '\n';
  family("atlasmind_tile_cache_bytes", "gauge", "Bytes of encoded tiles in the cache.");
  out << "atlasmind_tile_cache_bytes " << cache.bytes << '\n';
  family("atlasmind_event_streams", "gauge", "Open live event streams.");
  out << "atlasmind_event_streams " << counts.streams << '\n';
  family("atlasmind_events_sent_total", "counter", "Live events sent, over all streams.");
  out << "atlasmind_events_sent_total " << counts.events << '\n';
  for (const auto& extra : context.metricsExtras) extra(out);
  return out.str();
}

} // namespace

void installApiRoutes(RouteContext& context)
{
  auto& routes = context.routes;
  routes.get("/healthz", [&context](const httplib::Request&, httplib::Response& res) {
    const auto s = context.site.latest();
    res.set_header("Cache-Control", "no-store");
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
    body["stale"] = true;
    body["staleSince"] = s->reachedAt;
    body["problem"] = s->problem;
    sendJson(res, body, 503);
  });
  // Whether the component counts persons in each area, by its own polygon test.
  routes.get("/api/shapes", [&context](const httplib::Request&, httplib::Response& res) {
    const auto s = context.site.latest();
    nlohmann::json shapes = nlohmann::json::array();
    for (CORBA::ULong i = 0; i < s->areas->data.length(); ++i) {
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
    for (const auto& p : s->persons) positions.push_back({p.x, p.y});
    sendJson(res, {{"from", context.options.personsFrom}, {"at", s->personsAt}, {"positions", positions}});
  });
  routes.get("/metrics", [&context](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(metricsText(context, *context.site.latest()), "text/plain; version=0.0.4; charset=utf-8");
  });
}

} // namespace atlasmind::web
