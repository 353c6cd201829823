// The page's look back at the history store: stays per area over a range
// (/api/dwell), the persons of a past moment (/api/positions) and the
// heatmap's tiles (/heat/{z}/{x}/{y}.png), each bounded in the work one
// request may cause.
#include "HeatTiles.h"
#include "HistoryParameters.h"
#include "Routes.h"
#include "Tiles.h"

#include <SiteError.h>

#include <httplib.h>

#include <cmath>
#include <list>
#include <mutex>
#include <tuple>

namespace atlasmind::web {

namespace {

constexpr std::int64_t dwellLongest = 366 * 86400;
constexpr std::int64_t heatLongest = 31 * 86400;
constexpr double positionsWithin = 2.0; // seconds a moment's persons may be older than it

nlohmann::json dwellJson(const site::HistoryStore& store, const HistoryRange& r)
{
  nlohmann::json areas = nlohmann::json::array();
  for (const site::AreaDwell& d : store.dwell(r.from, r.to))
    areas.push_back(
      {{"area", d.area}, {"bounds", d.bounds}, {"counts", d.counts}, {"count", d.count}, {"seconds", d.seconds}});
  return {{"from", r.from}, {"to", r.to}, {"areas", std::move(areas)}};
}

nlohmann::json positionsJson(const site::HistoryStore& store, std::int64_t at)
{
  // The moment is the whole second `at`: its last sample, or one just before it.
  const auto found = store.positionsAt(static_cast<double>(at) + 0.999, positionsWithin);
  nlohmann::json persons = nlohmann::json::array();
  if (found)
    for (const site::Point& p : found->persons) persons.push_back({p.x, p.y});
  return {{"at", at}, {"t", found ? nlohmann::json(found->t) : nlohmann::json()}, {"persons", std::move(persons)}};
}

// The grids of the last few ranges asked for: the tiles of one view share
// one. One grid is made at a time, so a burst of tiles reads the store once.
class HeatGrids
{
public:
  std::shared_ptr<const HeatGrid> get(const site::HistoryStore& store, const Snapshot& s, const HistoryRange& r)
  {
    const Key key{s.mapIdentity, r.from, r.to};
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (it->first == key) {
        kept_.splice(kept_.begin(), kept_, it);
        return it->second;
      }
    auto grid = std::make_shared<const HeatGrid>(
      heatGrid(store, s.config, static_cast<double>(r.from), static_cast<double>(r.to)));
    kept_.emplace_front(key, grid);
    if (kept_.size() > 8) kept_.pop_back();
    return grid;
  }

private:
  using Key = std::tuple<std::uint64_t, std::int64_t, std::int64_t>;
  std::mutex mutex_;
  std::list<std::pair<Key, std::shared_ptr<const HeatGrid>>> kept_;
};

void heatTile(RouteContext& context, const site::HistoryStore& store, HeatGrids& grids, const httplib::Request& req,
              httplib::Response& res)
{
  long z = 0, x = 0, y = 0;
  if (!parseTileNumber(req.matches[1], z) || !parseTileNumber(req.matches[2], x) || !parseTileNumber(req.matches[3], y))
    return sendError(res, 400, "tile numbers out of range");
  const HistoryRange range = historyRangeOf(req, heatLongest);
  const auto s = context.site.latest();
  const ZoomRange zoom = zoomRange(s->config);
  if (z < zoom.min || z > zoom.max)
    return sendError(res, 404,
                     "zoom " + std::to_string(z) + " is outside " + std::to_string(zoom.min) + ".." +
                       std::to_string(zoom.max));
  const auto grid = grids.get(store, *s, range);
  // A range wholly past no longer changes; one that reaches now does.
  const bool past = static_cast<double>(range.to) < unixNow() - 5;
  res.set_header("Cache-Control", past ? "private, max-age=300" : "no-store");
  res.set_content(encodeHeatPng(heatPixels(*grid, static_cast<int>(z), x, y)), "image/png");
}

} // namespace

void installLookBackRoutes(RouteContext& context, const std::shared_ptr<site::HistoryStore>& store)
{
  context.routes.get("/api/dwell", [store](const httplib::Request& req, httplib::Response& res) {
    answerFromStore(res, [&] { sendJson(res, dwellJson(*store, historyRangeOf(req, dwellLongest))); });
  });
  context.routes.get("/api/positions", [store](const httplib::Request& req, httplib::Response& res) {
    answerFromStore(res, [&] {
      if (!req.has_param("at")) throw BadParameter{"at: give the moment, in Unix seconds or ISO 8601"};
      sendJson(res, positionsJson(*store, parseHistoryTime("at", req.get_param_value("at"))));
    });
  });
  context.configExtras.push_back([](nlohmann::json& config) {
    config["lookBack"] = {{"dwell", true}, {"positions", true}, {"heatmap", true}};
  });
  auto grids = std::make_shared<HeatGrids>();
  context.owned.push_back(grids);
  context.routes.get(R"(/heat/(-?\d+)/(-?\d+)/(-?\d+)\.png)",
                     [&context, store, grids](const httplib::Request& req, httplib::Response& res) {
                       answerFromStore(res, [&] { heatTile(context, *store, *grids, req, res); });
                     });
}

} // namespace atlasmind::web
