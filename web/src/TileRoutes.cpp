// /tiles/{z}/{x}/{y}.png: one map window per tile, cached per map identity.
#include "Routes.h"
#include "Tiles.h"

#include <httplib.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>

namespace atlasmind::web {

namespace {

bool parseLong(const std::string& text, long& out)
{
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

// A tile whose window holds more cells than this is cut from the rows under
// its pixels alone: a low zoom of a large map never fetches the whole map.
constexpr std::uint64_t tileCellBudget = 1u << 22;

std::vector<std::uint8_t> pixelsOf(RouteContext& context, const Snapshot& s, int z, long x, long y,
                                   const TileWindow& window)
{
  if (window.empty()) return tilePixels(s.config, z, x, y, window, std::vector<std::uint8_t>());
  if (static_cast<std::uint64_t>(window.width) * window.height <= tileCellBudget) {
    const auto cells = context.site.window(window.firstCol, window.firstRow, window.width, window.height, s.config);
    return tilePixels(s.config, z, x, y, window, cells);
  }
  std::map<long, std::vector<std::uint8_t>> rows;
  for (const long r : tileRows(s.config, z, y, window))
    if (r >= 0 && rows.count(r) == 0)
      rows[r] = context.site.window(window.firstCol, window.firstRow + r, window.width, 1, s.config);
  return tilePixels(s.config, z, x, y, window, [&](long r) -> const std::uint8_t* {
    const auto it = rows.find(r);
    return it == rows.end() ? nullptr : it->second.data();
  });
}

} // namespace

void installTileRoutes(RouteContext& context)
{
  context.routes.get(
    R"(/tiles/(-?\d+)/(-?\d+)/(-?\d+)\.png)", [&context](const httplib::Request& req, httplib::Response& res) {
      long z = 0, x = 0, y = 0;
      if (!parseLong(req.matches[1], z) || !parseLong(req.matches[2], x) || !parseLong(req.matches[3], y))
        return sendError(res, 400, "tile numbers out of range");
      const auto s = context.site.latest();
      const ZoomRange zoom = zoomRange(s->config);
      if (z < zoom.min || z > zoom.max)
        return sendError(res, 404,
                         "zoom " + std::to_string(z) + " is outside " + std::to_string(zoom.min) + ".." +
                           std::to_string(zoom.max));
      const TileCache::Key key{static_cast<int>(z), x, y};
      // The page names the identity it expects; a tile of another map must not
      // be kept by the browser.
      const std::string identity = std::to_string(s->mapIdentity);
      const bool current = req.has_param("v") && req.get_param_value("v") == identity;
      res.set_header("Cache-Control", current ? "public, max-age=86400" : "no-cache");
      res.set_header("ETag", "\"" + identity + "\"");
      if (auto png = context.tiles.find(s->mapIdentity, key)) return res.set_content(*png, "image/png");

      const auto start = std::chrono::steady_clock::now();
      const TileWindow window = tileWindow(s->config, static_cast<int>(z), x, y);
      std::vector<std::uint8_t> pixels;
      try {
        pixels = pixelsOf(context, *s, static_cast<int>(z), x, y, window);
      } catch (const std::exception& e) {
        {
          std::lock_guard<std::mutex> lock(context.countsMutex);
          ++context.counts.tileFailures;
        }
        return sendError(res, 503, e.what());
      }
      auto png = std::make_shared<const std::string>(encodePng(tileSize, tileSize, pixels));
      // Kept only if the map did not change while the window was fetched.
      if (context.site.latest()->mapIdentity == s->mapIdentity) context.tiles.store(s->mapIdentity, key, png);
      {
        std::lock_guard<std::mutex> lock(context.countsMutex);
        ++context.counts.tiles;
        context.counts.tileSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      res.set_content(*png, "image/png");
    });
}

} // namespace atlasmind::web
