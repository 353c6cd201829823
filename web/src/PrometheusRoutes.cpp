// /api/history, /api/history.csv and /api/flows answered from a Prometheus
// (serve --history-from) in the shapes the embedded store answers them:
// populations from the atlasmind_area_population gauge this server exports,
// flows from increase() of atlasmind_link_crossings_total per minute.
#include "HistoryParameters.h"
#include "PrometheusSource.h"
#include "Routes.h"

#include <httplib.h>

#include <cmath>
#include <map>
#include <sstream>

namespace atlasmind::web {

namespace {

// A value at second t (step 1), or over the bucket [t, t + step).
struct Bucket
{
  // A field stays 0 when its query returned no point for the bucket. The sample count is a double
  // because Prometheus answers every value as a float.
  double min = 0, mean = 0, max = 0, samples = 0;
};
using AreaBuckets = std::map<long, std::map<std::int64_t, Bucket>>;

// Division rounded down, where C++ rounds towards zero: -61 / 60 is -1 with a remainder, so 1 is
// taken off to give -2. This keeps buckets aligned for times before 1970 too.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// Areas 3 and 7 give id=~"3|7". Prometheus anchors the expression at both ends, so 3 does not
// match 13. No areas means no matcher, hence all areas.
std::string areaMatcher(const site::HistoryQuery& q)
{
  if (q.areas.empty()) return "";
  std::string ids;
  for (long a : q.areas) ids += (ids.empty() ? "" : "|") + std::to_string(a);
  return "id=~\"" + ids + "\"";
}

// One query over the buckets of q, each point put by `into` into its bucket.
// A bucket's value is asked for at its last millisecond, so that it covers
// the scrapes of [t, t + step) as the store's seconds do.
template <typename Into>
void gather(const PrometheusSource& prom, const std::string& query, const site::HistoryQuery& q, Into into,
            AreaBuckets& out)
{
  // The first bucket starts on a multiple of the step: from 130 with step 60 gives 120, so the
  // bucket that holds `from` is asked for whole.
  const std::int64_t first = q.step == 1 ? q.from : floorDiv(q.from, q.step) * q.step;
  const double step = static_cast<double>(q.step), last = static_cast<double>(q.step) - 0.001;
  // With from 130, to 300 and step 60 the query runs from 179.999 to 358.999, which yields points
  // at 179.999, 239.999 and 299.999 for the buckets 120, 180 and 240.
  for (const PrometheusSeries& s :
       prom.range(query, static_cast<double>(first) + last, static_cast<double>(q.to - 1) + last, step)) {
    const auto id = s.labels.find("id");
    if (id == s.labels.end()) continue;
    const long area = std::strtol(id->second.c_str(), nullptr, 10);
    // Taking `last` off again turns 179.999 back into 120, and rounding absorbs the floating-point
    // error. A value that is not finite creates no bucket.
    for (const auto& [t, value] : s.values)
      if (std::isfinite(value)) into(out[area][std::llround(t - last)], value);
  }
}

AreaBuckets populations(const PrometheusSource& prom, const site::HistoryQuery& q)
{
  const std::string metric = prom.select("atlasmind_area_population", areaMatcher(q));
  AreaBuckets out;
  if (q.step == 1) {
    // "max by (id)" folds several series of one area, such as those of two scrape targets, into
    // one. At step 1 a single value stands for minimum, mean and maximum.
    gather(
      prom, "max by (id) (" + metric + ")", q, [](Bucket& b, double v) { b.min = b.mean = b.max = v, b.samples = 1; },
      out);
    return out;
  }
  const std::string range = "[" + std::to_string(q.step) + "s]";
  // The four queries below meet in the same map: each sets one field of the bucket that has its
  // time.
  auto over = [&](const std::string& f) { return "max by (id) (" + f + "_over_time(" + metric + range + "))"; };
  gather(
    prom, over("min"), q, [](Bucket& b, double v) { b.min = v; }, out);
  gather(
    prom, over("avg"), q, [](Bucket& b, double v) { b.mean = v; }, out);
  gather(
    prom, over("max"), q, [](Bucket& b, double v) { b.max = v; }, out);
  gather(
    prom, over("count"), q, [](Bucket& b, double v) { b.samples = v; }, out);
  return out;
}

// Rounds to the nearest, as cutting off would turn 2.9999 into 2.
long whole(double v)
{
  return static_cast<long>(std::llround(v));
}

nlohmann::json historyJson(const PrometheusSource& prom, const site::HistoryQuery& q)
{
  nlohmann::json series = nlohmann::json::array();
  for (const auto& [area, buckets] : populations(prom, q)) {
    nlohmann::json points = nlohmann::json::array();
    for (const auto& [t, b] : buckets) {
      if (q.step == 1)
        points.push_back({t, whole(b.min)});
      else
        points.push_back({t, whole(b.min), b.mean, whole(b.max)});
    }
    // Segment, site and the events below are constants, since the queries supply none of them;
    // they keep the answer's shape.
    series.push_back({{"area", area}, {"segment", 0}, {"site", ""}, {"points", std::move(points)}});
  }
  return {{"from", q.from},
          {"to", q.to},
          {"step", q.step},
          {"columns", q.step == 1 ? nlohmann::json{"t", "population"} : nlohmann::json{"t", "min", "mean", "max"}},
          {"series", std::move(series)},
          {"events", nlohmann::json::array()}};
}

std::string historyCsv(const PrometheusSource& prom, const site::HistoryQuery& q)
{
  std::ostringstream out;
  out << "area,segment,t,min,mean,max,samples\n";
  for (const auto& [area, buckets] : populations(prom, q))
    for (const auto& [t, b] : buckets)
      out << area << ",0," << t << ',' << whole(b.min) << ',' << b.mean << ',' << whole(b.max) << ','
          << whole(b.samples) << '\n';
  return out.str();
}

// Crossings in the minutes that start in [from, to), as the store counts them.
nlohmann::json flowsJson(const PrometheusSource& prom, const site::HistoryQuery& q)
{
  // The start is rounded up to a minute and the last minute starts before `to`: 130 to 300 gives
  // 180 and 240. A range such as 130 to 170 holds no start of a minute, giving 180 and 120, and
  // nothing is asked.
  const std::int64_t first = floorDiv(q.from + 59, 60) * 60, last = floorDiv(q.to - 1, 60) * 60;
  std::map<std::pair<long, long>, double> counts;
  if (first <= last) {
    const std::string query =
      "sum by (from, to) (increase(" + prom.select("atlasmind_link_crossings_total") + "[60s]))";
    // increase() looks back 60 seconds, so the minute that starts at 180 is read at 240.
    for (const PrometheusSeries& s :
         prom.range(query, static_cast<double>(first + 60), static_cast<double>(last + 60), 60)) {
      const auto from = s.labels.find("from"), to = s.labels.find("to");
      if (from == s.labels.end() || to == s.labels.end()) continue;
      double& n =
        counts[{std::strtol(from->second.c_str(), nullptr, 10), std::strtol(to->second.c_str(), nullptr, 10)}];
      // increase() extrapolates and can give fractions, so the minutes are added as doubles and
      // only the total is rounded. A link whose total rounds to 0 is left out below.
      for (const auto& [t, value] : s.values)
        if (std::isfinite(value)) n += value;
    }
  }
  nlohmann::json links = nlohmann::json::array();
  for (const auto& [link, n] : counts)
    if (whole(n) > 0) links.push_back({{"from", link.first}, {"to", link.second}, {"count", whole(n)}});
  return {{"from", q.from}, {"to", q.to}, {"links", std::move(links)}};
}

// Runs a route's work and turns its exceptions into a status: 400 for the request's parameters,
// 502 for Prometheus, 500 for the rest. Parameters must be parsed inside `f` for their errors to
// be caught here.
template <typename Answer>
void answer(const PrometheusSource& prom, httplib::Response& res, Answer&& f)
{
  try {
    f();
  } catch (const BadParameter& e) {
    sendError(res, 400, e.message);
  } catch (const PrometheusError& e) {
    sendError(res, 502, "Prometheus at " + prom.url() + ": " + e.what());
  } catch (const std::exception& e) {
    sendError(res, 500, std::string("reading the history from Prometheus failed: ") + e.what());
  }
}

} // namespace

void installPrometheusHistory(RouteContext& context)
{
  const ServeOptions& o = context.options;
  // Shared by the three routes, each of which holds its own reference through its capture.
  auto prom = std::make_shared<PrometheusSource>(o.historyFrom, o.historyMatch);
  context.owned.push_back(prom);
  context.configExtras.push_back([url = o.historyFrom](nlohmann::json& config) {
    config["history"] = {{"prometheus", url}};
  });
  context.routes.get("/api/history", [prom](const httplib::Request& req, httplib::Response& res) {
    answer(*prom, res, [&] { sendJson(res, historyJson(*prom, historyQueryOf(req))); });
  });
  context.routes.get("/api/history.csv", [prom](const httplib::Request& req, httplib::Response& res) {
    answer(*prom, res, [&] { res.set_content(historyCsv(*prom, historyQueryOf(req)), "text/csv; charset=utf-8"); });
  });
  context.routes.get("/api/flows", [prom](const httplib::Request& req, httplib::Response& res) {
    answer(*prom, res, [&] { sendJson(res, flowsJson(*prom, historyQueryOf(req))); });
  });
}

} // namespace atlasmind::web
