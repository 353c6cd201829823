// /api/history and /api/history.csv: what the history store kept of the
// site's populations (serve --history), by area, range and step, with the
// load outcomes and state changes of the range; /api/flows: crossings of the
// border links per direction over a range; their counters in /metrics.
#include "HistoryFiles.h"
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

// Points one request may ask for, over all its areas.
constexpr std::int64_t maxPoints = 2000000;

struct BadParameter
{
  std::string message;
};

// Unix seconds, or ISO 8601 as YYYY-MM-DDTHH:MM:SS[.fff][Z|+HH:MM|-HH:MM] (UTC without a zone).
std::int64_t parseTime(const std::string& name, const std::string& text)
{
  const std::string rule = name + ": '" + text + "' is neither Unix seconds nor ISO 8601 (2027-01-02T10:00:00Z)";
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (!text.empty() && *end == '\0' && text.find_first_of("eExXnN") == std::string::npos) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) throw BadParameter{rule};
    return static_cast<std::int64_t>(std::floor(seconds));
  }
  std::tm tm{};
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &used) != 6 ||
      used != 19)
    throw BadParameter{rule};
  std::size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  }
  long offset = 0;
  const std::string zone = text.substr(at);
  int hh = 0, mm = 0, zoneUsed = 0;
  if (zone == "Z" || zone.empty()) {
  } else if ((zone[0] == '+' || zone[0] == '-') &&
             std::sscanf(zone.c_str() + 1, "%2d:%2d%n", &hh, &mm, &zoneUsed) == 2 && zoneUsed == 5 &&
             zone.size() == 6 && hh < 24 && mm < 60) {
    offset = (zone[0] == '+' ? 1 : -1) * (hh * 3600L + mm * 60L);
  } else {
    throw BadParameter{rule};
  }
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    throw BadParameter{rule};
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

std::int64_t parseWhole(const std::string& name, const std::string& text, const std::string& rule)
{
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 1 || v > 86400LL * 366) throw BadParameter{name + ": '" + text + "' " + rule};
  return v;
}

site::HistoryQuery queryOf(const httplib::Request& req)
{
  site::HistoryQuery q;
  const auto now = static_cast<std::int64_t>(std::floor(unixNow()));
  q.to = req.has_param("to") ? parseTime("to", req.get_param_value("to")) : now + 1;
  q.from = req.has_param("from") ? parseTime("from", req.get_param_value("from")) : q.to - 300;
  if (q.to <= q.from) throw BadParameter{"to: must come after from"};
  const std::int64_t span = q.to - q.from;
  // Without a step: seconds up to an hour, else whole minutes for about 1440 points.
  q.step = span <= 3600 ? 1 : 60 * ((span / 60 + 1439) / 1440);
  if (req.has_param("step"))
    q.step = parseWhole("step", req.get_param_value("step"), "must be whole seconds from 1 to a year");
  if (q.step >= 60 && q.step % 60 != 0) throw BadParameter{"step: must be below 60 or a whole number of minutes"};
  for (std::size_t i = 0; i < req.get_param_value_count("area"); ++i)
    q.areas.push_back(
      static_cast<long>(parseWhole("area", req.get_param_value("area", i), "must be an area id (a positive number)")));
  const std::int64_t areas = q.areas.empty() ? 1000 : static_cast<std::int64_t>(q.areas.size());
  if (span / q.step * areas > maxPoints)
    throw BadParameter{"step: " + std::to_string(q.step) + " s gives too many points for the range; use a larger step"};
  return q;
}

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

template <typename Answer>
void answer(httplib::Response& res, Answer&& f)
{
  try {
    f();
  } catch (const BadParameter& e) {
    sendError(res, 400, e.message);
  } catch (const site::UsageError& e) {
    sendError(res, 400, e.what());
  } catch (const std::exception& e) {
    sendError(res, 500, std::string("the history store failed: ") + e.what());
  }
}

} // namespace

void installHistoryRoutes(RouteContext& context)
{
  const ServeOptions& o = context.options;
  if (o.noHistory) return;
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
  auto recorder = std::make_shared<HistoryRecorder>(context.site, store);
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
  context.routes.get("/api/flows", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] { sendJson(res, flowsJson(*store, queryOf(req))); });
  });
  context.configExtras.push_back([file](nlohmann::json& config) { config["history"] = {{"file", file}}; });
  context.routes.get("/api/history", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] { sendJson(res, historyJson(*store, queryOf(req))); });
  });
  context.routes.get("/api/history.csv", [store](const httplib::Request& req, httplib::Response& res) {
    answer(res, [&] { res.set_content(historyCsv(*store, queryOf(req)), "text/csv; charset=utf-8"); });
  });
}

} // namespace atlasmind::web
