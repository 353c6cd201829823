// /api/history and /api/history.csv: what the history store kept of the
// site's populations (serve --history), by area, range and step, with the
// load outcomes and state changes of the range; /api/flows: crossings of the
// border links per direction over a range; their counters in /metrics.
#include "HistoryFiles.h"
#include "HistoryParameters.h"
#include "HistoryRecorder.h"
#include "Routes.h"

#include <HistoryStore.h>
#include <SiteError.h>

#include <httplib.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

namespace atlasmind::web {

namespace {

nlohmann::json historyJson(const site::HistoryStore& store, const site::HistoryQuery& q)
{
  nlohmann::json series = nlohmann::json::array();
  for (const site::HistorySeries& s : store.query(q)) {
    nlohmann::json points = nlohmann::json::array();
    for (const site::HistoryPoint& p : s.points) {
      if (q.step == 1)
        points.push_back({p.t, p.min});
      else
        points.push_back({p.t, p.min, p.mean, p.max});
    }
    series.push_back({{"area", s.area}, {"segment", s.segment}, {"site", s.site}, {"points", std::move(points)}});
  }
  nlohmann::json events = nlohmann::json::array();
  for (const site::HistoryEvent& e : store.events(static_cast<double>(q.from), static_cast<double>(q.to)))
    events.push_back({{"t", e.t}, {"kind", e.kind}, {"value", e.value}});
  return {{"from", q.from},
          {"to", q.to},
          {"step", q.step},
          {"columns", q.step == 1 ? nlohmann::json{"t", "population"} : nlohmann::json{"t", "min", "mean", "max"}},
          {"series", std::move(series)},
          {"events", std::move(events)}};
}

std::string historyCsv(const site::HistoryStore& store, const site::HistoryQuery& q)
{
  std::ostringstream out;
  out << "area,segment,t,min,mean,max,samples\n";
  for (const site::HistorySeries& s : store.query(q))
    for (const site::HistoryPoint& p : s.points)
      out << s.area << ',' << s.segment << ',' << p.t << ',' << p.min << ',' << p.mean << ',' << p.max << ','
          << p.samples << '\n';
  return out.str();
}

nlohmann::json flowsJson(const site::HistoryStore& store, const site::HistoryQuery& q)
{
  nlohmann::json links = nlohmann::json::array();
  for (const site::LinkFlow& f : store.flows(q.from, q.to))
    links.push_back({{"from", f.from}, {"to", f.to}, {"count", f.count}});
  return {{"from", q.from}, {"to", q.to}, {"links", std::move(links)}};
}

// The recorder, writing into `store` if there is one, and its counters in /metrics.
void installFlowMetrics(RouteContext& context, std::shared_ptr<site::HistoryStore> store)
{
  auto recorder = std::make_shared<HistoryRecorder>(context.site, std::move(store));
  context.owned.push_back(recorder);
  const std::weak_ptr<HistoryRecorder> weak = recorder;
  context.metricsFamilies.push_back({"atlasmind_link_crossings_total", "counter",
                                     "Persons seen crossing a border link, by the areas it leads from and to.",
                                     [weak](std::ostream& out, const std::string& labels) {
                                       if (auto r = weak.lock()) r->writeCrossings(out, labels);
                                     }});
  context.metricsFamilies.push_back({"atlasmind_area_dwell_seconds", "histogram",
                                     "How long persons stayed in an area, by area.",
                                     [weak](std::ostream& out, const std::string& labels) {
                                       if (auto r = weak.lock()) r->writeDwell(out, labels);
                                     }});
}

} // namespace

void installHistoryRoutes(RouteContext& context)
{
  const ServeOptions& o = context.options;
  // With a Prometheus to read from, the store is kept only when named.
  const bool fromPrometheus = !o.historyFrom.empty();
  if (fromPrometheus) installPrometheusHistory(context);
  if (o.noHistory || (fromPrometheus && o.history.empty())) {
    // The crossings still reach /metrics, for a Prometheus to keep.
    if (!o.personsFrom.empty()) installFlowMetrics(context, nullptr);
    return;
  }
  site::HistoryOptions options;
  if (o.keepSeconds > 0) options.keepRaw = o.keepSeconds;
  const std::string file = o.history.empty() ? defaultHistoryFile(context.site.componentName()) : o.history;
  std::shared_ptr<site::HistoryStore> store;
  try {
    store = std::make_shared<site::HistoryStore>(file, options);
  } catch (const site::Error& e) {
    // A store the user named must open; the default one may be another
    // server's of the same component (a second `serve`, parallel tests), and
    // the live view is worth more than a history kept twice. A site among
    // many goes on without one rather than take the others down.
    if (o.historyOptional) {
      std::cerr << "atlasmind serve: " << context.site.componentName() << " in " << context.site.namingService()
                << " keeps no history: " << e.what() << std::endl;
      return;
    }
    if (!o.history.empty()) throw;
    std::cerr << "atlasmind serve: keeping no history: " << e.what()
              << " (another server of this component may be keeping it; --history FILE names another)" << std::endl;
    return;
  }
  installFlowMetrics(context, store);
  // What only the embedded store keeps: stays, positions and the heatmap.
  installLookBackRoutes(context, store);
  if (fromPrometheus) return;
  context.routes.get("/api/flows", [store](const httplib::Request& req, httplib::Response& res) {
    answerFromStore(res, [&] { sendJson(res, flowsJson(*store, historyQueryOf(req))); });
  });
  context.configExtras.push_back([file](nlohmann::json& config) { config["history"] = {{"file", file}}; });
  context.routes.get("/api/history", [store](const httplib::Request& req, httplib::Response& res) {
    answerFromStore(res, [&] { sendJson(res, historyJson(*store, historyQueryOf(req))); });
  });
  context.routes.get("/api/history.csv", [store](const httplib::Request& req, httplib::Response& res) {
    answerFromStore(res, [&] { res.set_content(historyCsv(*store, historyQueryOf(req)), "text/csv; charset=utf-8"); });
  });
}

} // namespace atlasmind::web
