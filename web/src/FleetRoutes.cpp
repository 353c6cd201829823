// The fleet's own routes: the overview, its JSON, one /metrics and one
// /healthz for every site, and each site's routes under /site/NAME/.
#include "FleetServer.h"
#include "Metrics.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <thread>

namespace atlasmind::web {

namespace {

// The /events route and OverviewFeed::run must name the same channel, or an overview gets its
// first event and none of the later ones.
const char* const overviewChannel = "overview"; // the sites' streams are on "site/NAME"

// One site as the overview shows it, taken at one moment.
struct SiteView
{
  // Not owned: the fleet keeps its sites for its own life.
  const FleetSite* site;
  SiteWatch watch;
  // Shared, so the link can move on to a newer snapshot while this one is still being written out.
  std::shared_ptr<const Snapshot> snapshot;
  bool answering;      // reachable, and its last poll is recent
  std::string problem; // why not
  long persons = 0;
  long busiestId = 0, busiestPopulation = -1; // -1: no areas
};

// Judges one site at `now`. A site that stopped answering keeps the counts of its last snapshot:
// persons and the busiest area are worked out either way, and only `answering` and `problem` tell
// the difference.
SiteView viewOf(const Fleet& fleet, const FleetSite& site, double now)
{
  SiteView v{&site, fleet.watch(site), site.link->latest(), false, "", 0, 0, -1};
  const Snapshot& s = *v.snapshot;
  const double quiet = now - s.polledAt;
  // A poll exactly staleAfter() old is already too old. The seconds in the message are cut, not
  // rounded: 12.7 gives "no answer for 12 s".
  v.answering = s.reachable && quiet < fleet.staleAfter();
  if (!s.reachable)
    v.problem = s.problem;
  else if (!v.answering)
    v.problem = "no answer for " + std::to_string(static_cast<long>(quiet)) + " s";
  for (CORBA::ULong i = 0; i < s.areas->data.length(); ++i) {
    const auto& a = s.areas->data[i];
    v.persons += a.population;
    // Starting from -1 lets an area with nobody in it count as busiest, and the strict comparison
    // keeps the first of equals: populations 3, 5, 5 give the second area and 13 persons.
    if (a.population > v.busiestPopulation) v.busiestId = a.id, v.busiestPopulation = a.population;
  }
  return v;
}

std::vector<SiteView> views(const Fleet& fleet)
{
  // One clock reading for the whole list, so that sites are compared against the same moment.
  const double now = unixNow();
  std::vector<SiteView> all;
  for (const FleetSite* site : fleet.sites()) all.push_back(viewOf(fleet, *site, now));
  return all;
}

nlohmann::json siteJson(const SiteView& v)
{
  const FleetSite& site = *v.site;
  const Snapshot& s = *v.snapshot;
  // object() makes a site without load properties come out as {}; a plain json value would be
  // null.
  nlohmann::json load = nlohmann::json::object();
  for (const auto& [k, value] : s.loadProperties) load[k] = value;
  // "reachable" is the view's verdict and not the snapshot's own flag, so a stale site reads false
  // here. Its state is blanked then, while file, load and persons stay as last known.
  nlohmann::json j{{"name", site.name},
                   {"id", site.id},
                   {"path", site.path},
                   {"namingService", site.namingService},
                   {"address", "/" + site.namingService + "/" + site.path},
                   {"host", site.host},
                   {"url", "/site/" + site.name + "/"},
                   {"reachable", v.answering},
                   {"problem", v.problem},
                   {"bound", v.watch.bound},
                   {"state", v.answering ? s.state : ""},
                   {"file", s.file},
                   {"load", load},
                   {"persons", v.persons},
                   {"areas", s.areas->data.length()},
                   {"busiest", nullptr},
                   {"updatedAt", s.updatedAt},
                   {"polledAt", s.polledAt},
                   {"firstSeen", site.firstSeen},
                   {"lastSeen", v.watch.lastSeen},
                   {"sparkline", v.watch.persons}};
  if (v.busiestPopulation >= 0) j["busiest"] = {{"id", v.busiestId}, {"population", v.busiestPopulation}};
  return j;
}

nlohmann::json componentsJson(const Fleet& fleet)
{
  // array() gives [] for an empty list, where a plain json value would give null.
  nlohmann::json naming = nlohmann::json::array();
  for (const auto& n : fleet.naming())
    naming.push_back(
      {{"address", n.address}, {"reachable", n.reachable}, {"problem", n.problem}, {"listedAt", n.listedAt}});
  nlohmann::json components = nlohmann::json::array();
  for (const auto& v : views(fleet)) components.push_back(siteJson(v));
  return {
    {"now", unixNow()}, {"pollRate", fleet.options().pollRate}, {"namingServices", naming}, {"components", components}};
}

// Every site's series, labelled with its naming path and naming service
// (every floor's component may be Atlasmind0), then what only the fleet knows.
std::string metricsText(FleetContext& context)
{
  // sites[i] is made from all[i], and the loop over last-seen times below relies on the two
  // sharing their index.
  std::vector<SiteMetrics> sites;
  const auto all = views(context.fleet);
  for (const auto& v : all) {
    SiteRoutes* routes = context.routesOf(v.site->name);
    sites.push_back({siteLabels(v.site->path, v.site->namingService), v.snapshot, v.answering,
                     routes ? &routes->context() : nullptr, false});
  }
  std::ostringstream out;
  writeSiteMetrics(out, sites);
  // The text format wants the series of a family together under its header, so these need a loop
  // of their own after the sites' families.
  writeFamilyHeader(out, "atlasmind_last_seen_timestamp_seconds", "gauge",
                    "Unix time of the last poll that reached it.");
  for (std::size_t i = 0; i < all.size(); ++i)
    writeSeries(out, "atlasmind_last_seen_timestamp_seconds", sites[i].labels, "", metricNumber(all[i].watch.lastSeen));
  writeFamilyHeader(out, "atlasmind_naming_up", "gauge", "1 when the naming service answered its last listing.");
  for (const auto& n : context.fleet.naming())
    writeSeries(out, "atlasmind_naming_up", "", "naming=\"" + metricLabel(n.address) + "\"", n.reachable ? "1" : "0");
  writeBuildInfo(out);
  return out.str();
}

// UTC to the second, fractions cut. 0 stands for a site that no poll has reached yet and reads
// "never". gmtime_r fills a buffer of the caller's, since requests may run side by side.
std::string clock(double unixSeconds)
{
  if (unixSeconds <= 0) return "never";
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::ostringstream out;
  out << std::put_time(&tm, "%Y-%m-%dT%H:%M:%SZ");
  return out.str();
}

// One line for each naming service or site that does not answer, and 503 if there is one. The
// fleet drops no site, so one that went away keeps this at 503 until it answers again. No sites at
// all, with the naming services answering, is "ok: 0 components".
void healthz(const Fleet& fleet, httplib::Response& res)
{
  std::string lines;
  std::size_t count = 0;
  for (const auto& n : fleet.naming())
    if (!n.reachable) lines += "naming service " + n.address + " not answering: " + n.problem + "\n";
  for (const auto& v : views(fleet)) {
    ++count;
    if (!v.answering)
      lines += "unreachable: /" + v.site->namingService + "/" + v.site->path + " (last seen " +
               clock(v.watch.lastSeen) + "): " + v.problem + "\n";
  }
  res.set_header("Cache-Control", "no-store");
  if (lines.empty()) return res.set_content("ok: " + std::to_string(count) + " components\n", "text/plain");
  res.status = 503;
  res.set_content(lines, "text/plain");
}

void sendAsset(const FleetContext& context, const std::string& path, httplib::Response& res)
{
  const Asset* asset = context.assets.find(path);
  if (asset == nullptr) {
    res.status = 404;
    return res.set_content("not found\n", "text/plain");
  }
  // The browser may keep the file but must ask again before using it.
  res.set_header("Cache-Control", "no-cache");
  res.set_content(asset->body, asset->type);
}

// /site/NAME/REST: the site's own route for /REST.
void toSite(FleetContext& context, const httplib::Request& req, httplib::Response& res)
{
  const std::string name = req.matches[1];
  SiteRoutes* routes = context.routesOf(name);
  if (routes == nullptr) return sendError(res, 404, "no site named " + name + " (the overview at / lists them)");
  // /site/NAME without the last slash: the redirect adds it, so that the page's relative links
  // resolve below the site and not beside it.
  if (req.matches[2].length() == 0) {
    res.status = 301;
    return res.set_header("Location", "/site/" + name + "/");
  }
  // The site's routes match on the bare path, so a copy of the request carries it:
  // /site/floor2/api/x is dispatched as /api/x, with the rest of the request unchanged.
  httplib::Request own = req;
  own.path = req.matches[2];
  if (!routes->dispatch(own, res)) sendError(res, 404, "no such route of site " + name);
}

// /events: the overview's data once a second, formatted once and written to
// every overview's stream by the connections' loop; no stream holds a thread.
class OverviewFeed
{
public:
  explicit OverviewFeed(FleetContext& context) : context_(context)
  {
    thread_ = std::thread([this] { run(); });
  }
  // The thread looks at done_ every 100 ms, so the join is short. It has to come before the
  // members go, because run() uses them.
  ~OverviewFeed()
  {
    done_ = true;
    thread_.join();
  }
  // Formats only when no event was made yet; holding the lock meanwhile lets several first streams
  // share that one.
  std::shared_ptr<const std::string> latest()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_ ? latest_ : (latest_ = format());
  }

private:
  // dump() without an indent stays on one line, as a data: field needs, and the blank line ends
  // the event.
  std::shared_ptr<const std::string> format()
  {
    return std::make_shared<const std::string>("event: components\ndata: " + componentsJson(context_.fleet).dump() +
                                               "\n\n");
  }
  void run()
  {
    while (!done_ && !context_.stopping()) {
      // A second in ten short naps, so that the destructor is not held up for a whole one.
      for (int i = 0; i < 10 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done_ || context_.connections.streams() == 0) continue;
      // Formatted before taking the lock: gathering every site's view must not keep latest()
      // waiting.
      auto event = format();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = event;
      }
      context_.connections.broadcast(event, overviewChannel);
    }
  }

  FleetContext& context_;
  std::mutex mutex_;
  std::shared_ptr<const std::string> latest_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

} // namespace

// Patterns are tried in the order they are added, so the one for all remaining paths has to stay
// last or it would swallow the routes after it.
void installFleetRoutes(FleetContext& context)
{
  auto& http = context.http;
  http.Get("/",
           [&context](const httplib::Request&, httplib::Response& res) { sendAsset(context, "/fleet.html", res); });
  http.Get("/api/components", [&context](const httplib::Request&, httplib::Response& res) {
    sendJson(res, componentsJson(context.fleet));
  });
  // The context owns the feed and the handler borrows it. `owned` is the last member of
  // FleetContext, so the feed's thread is joined while the members it reads still stand.
  auto feed = std::make_shared<OverviewFeed>(context);
  context.owned.push_back(feed);
  http.Get("/events", [&context, feed = feed.get()](const httplib::Request& req, httplib::Response& res) {
    HttpServer::becomeStream(context.secret.browserOf(req).value_or(std::string()), feed->latest(), overviewChannel);
    res.status = 200;
  });
  http.Get("/metrics", [&context](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(metricsText(context), "text/plain; version=0.0.4; charset=utf-8");
  });
  http.Get("/healthz", [&context](const httplib::Request&, httplib::Response& res) { healthz(context.fleet, res); });
  // The first group is the name, the second the rest with its slash. /site/floor2 leaves the
  // second empty, which toSite answers with a redirect.
  const char* const site = R"(/site/([^/]+)(/.*)?)";
  http.Get(site, [&context](const httplib::Request& req, httplib::Response& res) { toSite(context, req, res); });
  http.Post(site, [&context](const httplib::Request& req, httplib::Response& res) { toSite(context, req, res); });
  // The page's own files are the same for every site.
  http.Get(R"(/.*)",
           [&context](const httplib::Request& req, httplib::Response& res) { sendAsset(context, req.path, res); });
}

} // namespace atlasmind::web
