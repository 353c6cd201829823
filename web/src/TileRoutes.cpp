// /tiles/{z}/{x}/{y}.png: drawn ahead after each load down to a pixel per
// cell, else from the map window the tile needs; cached per map identity.
#include "Routes.h"
#include "Tiles.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

namespace atlasmind::web {

namespace {

// A tile whose window holds more cells than this is cut from the rows under
// its pixels alone: a low zoom of a large map never fetches the whole map.
constexpr std::uint64_t tileCellBudget = 1u << 22;
// Rows this close (in cells) share a call: a call costs about as much as
// moving that many cells more.
constexpr std::uint64_t gapCells = 1u << 16;

using Rows = std::map<long, std::vector<std::uint8_t>>;

// The rows of window w that the tile rows `under` name (window rows, -1 for
// none), in few calls: near rows share one that brings the rows between
// them too, and no call holds more than tileCellBudget cells.
Rows fetchRows(RouteContext& context, const Snapshot& s, const TileWindow& w, std::vector<long> under)
{
  under.erase(std::remove(under.begin(), under.end(), -1L), under.end());
  std::sort(under.begin(), under.end());
  under.erase(std::unique(under.begin(), under.end()), under.end());
  Rows rows;
  for (std::size_t i = 0; i < under.size();) {
    std::size_t j = i + 1;
    while (j < under.size() && static_cast<std::uint64_t>(under[j] - under[j - 1]) * w.width <= gapCells &&
           static_cast<std::uint64_t>(under[j] - under[i] + 1) * w.width <= tileCellBudget)
      ++j;
    const auto first = static_cast<unsigned long>(under[i]);
    const auto count = static_cast<unsigned long>(under[j - 1] - under[i] + 1);
    const auto cells = context.site.window(w.firstCol, w.firstRow + under[i], w.width, count, s.config);
    for (std::size_t k = i; k < j; ++k) {
      const auto start = cells.begin() + static_cast<long>((static_cast<unsigned long>(under[k]) - first) * w.width);
      rows[under[k]].assign(start, start + static_cast<long>(w.width));
    }
    i = j;
  }
  return rows;
}

std::function<const std::uint8_t*(long)> rowsOf(const Rows& rows)
{
  return [&rows](long r) -> const std::uint8_t* {
    const auto it = rows.find(r);
    return it == rows.end() ? nullptr : it->second.data();
  };
}

std::vector<std::uint8_t> pixelsOf(RouteContext& context, const Snapshot& s, int z, long x, long y,
                                   const TileWindow& window)
{
  if (window.empty()) return tilePixels(s.config, z, x, y, window, std::vector<std::uint8_t>());
  if (static_cast<std::uint64_t>(window.width) * window.height <= tileCellBudget) {
    const auto cells = context.site.window(window.firstCol, window.firstRow, window.width, window.height, s.config);
    return tilePixels(s.config, z, x, y, window, cells);
  }
  const Rows rows = fetchRows(context, s, window, tileRows(s.config, z, y, window));
  return tilePixels(s.config, z, x, y, window, rowsOf(rows));
}

using Clock = std::chrono::steady_clock;

std::shared_ptr<const std::string> encodeTile(const std::vector<std::uint8_t>& pixels)
{
  return std::make_shared<const std::string>(encodePng(tileSize, tileSize, pixels));
}

// After each load, the tiles down to one pixel per cell are drawn ahead of
// any request, lowest zoom first, into at most half the cache: a page that
// opens then finds them made. A tile row fetches one band of rows for all of
// its tiles. A request meanwhile waits for the tile being drawn, or draws
// its own.
class TilesAhead
{
public:
  explicit TilesAhead(RouteContext& context) : context_(context)
  {
    // Two drawers, each every other tile row, where that leaves cores to spare.
    const unsigned parts = std::thread::hardware_concurrency() >= 4 ? 2 : 1;
    for (unsigned part = 0; part < parts; ++part) threads_.emplace_back([this, part, parts] { run(part, parts); });
  }
  ~TilesAhead()
  {
    done_ = true;
    for (auto& t : threads_) t.join();
  }

private:
  bool current(const Snapshot& s) const
  {
    return !done_ && !context_.stopping() && context_.site.latest()->mapIdentity == s.mapIdentity;
  }
  bool full() const { return context_.tiles.counts().bytes * 2 > context_.tiles.maxBytes(); }

  void run(unsigned part, unsigned parts)
  {
    std::uint64_t seen = 0, drawn = 0;
    while (!done_ && !context_.stopping()) {
      const auto s = context_.site.waitNewer(seen, std::chrono::milliseconds(250));
      seen = s->seq;
      if (!s->reachable || s->state != "ACTIVE" || s->mapIdentity == drawn) continue;
      try {
        if (drawAll(*s, part, parts)) drawn = s->mapIdentity;
      } catch (const std::exception&) {
        drawn = s->mapIdentity; // requests will say why; the next load tries again
      }
    }
  }

  // Tile rows part, part + parts, ...; false when the map changed meanwhile.
  bool drawAll(const Snapshot& s, unsigned part, unsigned parts)
  {
    const ZoomRange zoom = zoomRange(s.config);
    unsigned long row = 0;
    for (int z = zoom.min; z <= cellZoom(s.config); ++z) {
      const TileRange range = tileRange(s.config, z);
      for (long y = range.firstY; y <= range.lastY; ++y) {
        if (row++ % parts != part) continue;
        if (!current(s)) return false;
        if (full()) return true;
        drawRow(s, z, y, range);
      }
    }
    return true;
  }

  void drawRow(const Snapshot& s, int z, long y, const TileRange& range)
  {
    const TileWindow band = bandWindow(s.config, z, y);
    if (band.empty()) return;
    const std::vector<long> under = tileRows(s.config, z, y, band);
    // The band's rows at once, unless they would be too many to hold.
    const bool banded = static_cast<std::uint64_t>(tileSize) * band.width <= 4 * tileCellBudget;
    Rows rows;
    bool fetched = false;
    for (long x = range.firstX; x <= range.lastX && current(s); ++x) {
      const TileWindow window = tileWindow(s.config, z, x, y);
      if (window.empty()) continue;
      context_.tiles.obtain(
        s.mapIdentity, TileCache::Key{z, x, y},
        [&](bool& keep) {
          const auto start = Clock::now();
          if (banded && !fetched) rows = fetchRows(context_, s, band, under), fetched = true;
          auto png = encodeTile(banded ? tilePixelsInBand(s.config, z, x, y, band, rowsOf(rows))
                                       : pixelsOf(context_, s, z, x, y, window));
          keep = current(s);
          std::lock_guard<std::mutex> lock(context_.countsMutex);
          ++context_.counts.tilesAhead;
          context_.counts.tileAheadSeconds += std::chrono::duration<double>(Clock::now() - start).count();
          return png;
        },
        false);
    }
  }

  RouteContext& context_;
  std::atomic<bool> done_{false};
  std::vector<std::thread> threads_;
};

} // namespace

void installTileRoutes(RouteContext& context)
{
  // One server of one site draws ahead; a site among many (serve --all)
  // leaves its cores to the others and draws on request alone.
  if (context.channel.empty()) context.owned.push_back(std::make_shared<TilesAhead>(context));
  context.routes.get(R"(/tiles/(-?\d+)/(-?\d+)/(-?\d+)\.png)",
                     [&context](const httplib::Request& req, httplib::Response& res) {
                       long z = 0, x = 0, y = 0;
                       if (!parseTileNumber(req.matches[1], z) || !parseTileNumber(req.matches[2], x) ||
                           !parseTileNumber(req.matches[3], y))
                         return sendError(res, 400, "tile numbers out of range");
                       const auto s = context.site.latest();
                       const ZoomRange zoom = zoomRange(s->config);
                       if (z < zoom.min || z > zoom.max)
                         return sendError(res, 404,
                                          "zoom " + std::to_string(z) + " is outside " + std::to_string(zoom.min) +
                                            ".." + std::to_string(zoom.max));
                       const TileCache::Key key{static_cast<int>(z), x, y};
                       // The page names the identity it expects; a tile of another map must not
                       // be kept by the browser.
                       const std::string identity = std::to_string(s->mapIdentity);
                       const bool current = req.has_param("v") && req.get_param_value("v") == identity;
                       res.set_header("Cache-Control", current ? "public, max-age=86400" : "no-cache");
                       res.set_header("ETag", "\"" + identity + "\"");
                       std::shared_ptr<const std::string> png;
                       try {
                         png = context.tiles.obtain(s->mapIdentity, key, [&](bool& keep) {
                           const auto start = Clock::now();
                           auto built = encodeTile(pixelsOf(context, *s, static_cast<int>(z), x, y,
                                                            tileWindow(s->config, static_cast<int>(z), x, y)));
                           // Kept only if the map did not change while the window was fetched.
                           keep = context.site.latest()->mapIdentity == s->mapIdentity;
                           std::lock_guard<std::mutex> lock(context.countsMutex);
                           ++context.counts.tiles;
                           context.counts.tileSeconds += std::chrono::duration<double>(Clock::now() - start).count();
                           return built;
                         });
                       } catch (const std::exception& e) {
                         {
                           std::lock_guard<std::mutex> lock(context.countsMutex);
                           ++context.counts.tileFailures;
                         }
                         return sendError(res, 503, e.what());
                       }
                       res.set_content(*png, "image/png");
                     });
}

} // namespace atlasmind::web
