/*
 * Turns recorded positions into map tiles coloured by the time people spent. heatGrid() adds up
 * seconds per cell within a budget, heatPixels() looks up the cell under each pixel of a tile and
 * turns its seconds into a palette index, and encodeHeatPng() gives the indices their colours.
 * Index 0 means nobody was there, all the way through.
 */
#include "HeatTiles.h"

#include "Tiles.h"

#include <algorithm>
#include <cmath>

namespace atlasmind::web {

namespace {

struct Cells
{
  HeatGrid& grid;
  void add(const site::Point& p, double seconds)
  {
    // floor and not a cast, which would pull both sides of the origin into cell 0: -0.2 at a scale
    // of 0.5 is cell -1.
    const double col = std::floor((p.x - grid.originX) / grid.xScale);
    const double row = std::floor((p.y - grid.originY) / grid.yScale);
    // Casting a double that is out of range is undefined, and cellKey keeps 32 bits of each
    // number, so far-off points are left out.
    if (!std::isfinite(col) || !std::isfinite(row) || std::fabs(col) > 1e9 || std::fabs(row) > 1e9) return;
    double& v = grid.seconds[cellKey(static_cast<long>(col), static_cast<long>(row))];
    v += seconds;
    grid.most = std::max(grid.most, v);
  }
};

// Blue for a moment, through green and yellow, to red for the most time;
// the longer the time the less see-through.
const std::vector<site::Rgb>& heatPalette()
{
  // Index 1 is the first stop and 255 the last; 128 gives t = 1.5, halfway from green to yellow.
  // The min keeps k + 1 inside the stops at t = 3.
  static const std::vector<site::Rgb> colours = [] {
    const site::Rgb stops[] = {{40, 90, 220}, {30, 180, 90}, {250, 220, 40}, {220, 40, 30}};
    std::vector<site::Rgb> c(256);
    for (int i = 1; i < 256; ++i) {
      const double t = (i - 1) / 254.0 * 3;
      const int k = std::min(2, static_cast<int>(t));
      const double f = t - k;
      auto mix = [&](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + (b - a) * f));
      };
      c[static_cast<std::size_t>(i)] = {mix(stops[k].r, stops[k + 1].r), mix(stops[k].g, stops[k + 1].g),
                                        mix(stops[k].b, stops[k + 1].b)};
    }
    return c;
  }();
  return colours;
}

const std::vector<std::uint8_t>& heatAlpha()
{
  // From 110 at index 1 up to 220 at 255; index 0 stays fully see-through.
  static const std::vector<std::uint8_t> alpha = [] {
    std::vector<std::uint8_t> a(256, 0);
    for (int i = 1; i < 256; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(110 + (i * 110) / 255);
    return a;
  }();
  return alpha;
}

} // namespace

// Cut to 32 bits before widening, or a negative row would spill ones into the column's half.
std::uint64_t cellKey(long col, long row)
{
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(col)) << 32) | static_cast<std::uint32_t>(row);
}

HeatGrid heatGrid(const site::HistoryStore& store, const RTC::OGMapConfig& config, double from, double to,
                  const HeatBudget& budget)
{
  HeatGrid grid;
  grid.originX = config.origin.position.x, grid.originY = config.origin.position.y;
  // A person covers more than a fine grid's cell: cells finer than a
  // footprint are taken together in squares about a footprint across.
  auto cellOf = [&](double scale) {
    // Written as a negation so that NaN is caught too. With a footprint of 0.5, a scale of 0.15
    // gives cells of 0.45, and a scale of 2 stays 2.
    if (!(scale > 0) || !std::isfinite(scale)) return budget.footprint;
    return scale * std::max(1.0, std::round(budget.footprint / scale));
  };
  grid.xScale = cellOf(config.xScale), grid.yScale = cellOf(config.yScale);
  Cells cells{grid};
  std::uint64_t positions = 0;
  auto add = [&](const site::PositionsSample& s, double seconds) {
    ++grid.samples;
    for (const site::Point& p : s.persons) {
      // Counted over all samples together; past the budget, positions are dropped but the samples
      // still count.
      if (positions++ >= budget.positions) return;
      cells.add(p, seconds);
    }
  };
  if (store.positionsCount(from, to) <= budget.samples) {
    // Each sample stands until the next, but a tracker that went quiet
    // leaves no one standing for long.
    std::optional<site::PositionsSample> last;
    // Stands for a sample that has no neighbour to measure by.
    double gap = 0.2;
    store.positions(from, to, [&](const site::PositionsSample& s) {
      if (last) {
        // Samples at 10, 10.5 and 14 s count 0.5 s, then 1 s at the cap; the last takes the gap
        // before it, but not beyond `to`.
        gap = std::min(1.0, s.t - last->t);
        add(*last, gap);
      }
      last = s;
    });
    if (last) add(*last, std::min(gap, to - last->t));
  } else {
    // Too many samples to read: an hour with a budget of 600 gives each one 6 s.
    const double share = (to - from) / static_cast<double>(budget.samples);
    store.positionsSpread(from, to, budget.samples, [&](const site::PositionsSample& s) { add(s, share); });
  }
  return grid;
}

std::vector<std::uint8_t> heatPixels(const HeatGrid& grid, int z, long x, long y)
{
  std::vector<std::uint8_t> out(static_cast<std::size_t>(tileSize) * tileSize, 0);
  if (grid.most <= 0) return out;
  // Logarithmic, so that one very busy cell does not push short stays out of sight.
  const double scale = std::ldexp(1.0, z), top = std::log1p(grid.most);
  std::vector<long> cols(tileSize);
  for (int px = 0; px < tileSize; ++px) {
    // The pixel's centre in map units, at 2^z pixels per unit: the first pixel of tile 0 at z = 3
    // lies at 0.0625. Columns are the same for every row, so they are worked out once.
    const double mx = (static_cast<double>(x) * tileSize + px + 0.5) / scale;
    cols[static_cast<std::size_t>(px)] = static_cast<long>(std::floor((mx - grid.originX) / grid.xScale));
  }
  for (int py = 0; py < tileSize; ++py) {
    // Tile rows run downwards and the map's y upwards, hence the minus.
    const double my = -(static_cast<double>(y) * tileSize + py + 0.5) / scale;
    const auto row = static_cast<long>(std::floor((my - grid.originY) / grid.yScale));
    for (int px = 0; px < tileSize; ++px) {
      const auto found = grid.seconds.find(cellKey(cols[static_cast<std::size_t>(px)], row));
      if (found == grid.seconds.end() || found->second <= 0) continue;
      const double level = std::log1p(found->second) / top;
      // The 1 keeps a visited cell off index 0. With 99 s as the most, 9 s is level 0.5 and index
      // 128, and 99 s is 255.
      out[static_cast<std::size_t>(py) * tileSize + static_cast<std::size_t>(px)] =
        static_cast<std::uint8_t>(1 + std::clamp(std::lround(level * 254), 0L, 254L));
    }
  }
  return out;
}

std::string encodeHeatPng(const std::vector<std::uint8_t>& pixels)
{
  return encodePalettePng(tileSize, tileSize, pixels, heatPalette(), heatAlpha());
}

} // namespace atlasmind::web
