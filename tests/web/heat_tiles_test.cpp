// The heatmap's grid and tiles from a real history store: time per cell
// from the stored positions, read whole or spread over a long range, and
// drawn where the map puts those cells (y up), nothing where nobody stood.
#include "HeatTiles.h"
#include "Tiles.h"

#include <Process.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace atlasmind;

namespace {

constexpr double t0 = 1800000000;

RTC::OGMapConfig gridOf(double cell)
{
  RTC::OGMapConfig c{};
  c.width = 100;
  c.height = 100;
  c.xScale = cell;
  c.yScale = cell;
  c.origin.position.x = 0;
  c.origin.position.y = 0;
  return c;
}

// Ten seconds at (0.25, 0.25) and one at (2.25, 0.25), at 5 Hz.
void walk(site::HistoryStore& store)
{
  for (int i = 0; i < 50; ++i) store.recordPositions(t0 + i * 0.2, {{0.25, 0.25}});
  for (int i = 0; i < 5; ++i) store.recordPositions(t0 + 10 + i * 0.2, {{2.25, 0.25}});
  store.flush();
}

std::uint8_t at(const std::vector<std::uint8_t>& pixels, int px, int py)
{
  return pixels[static_cast<std::size_t>(py) * web::tileSize + static_cast<std::size_t>(px)];
}

TEST(HeatTiles, TimePerCellComesFromTheStoredPositions)
{
  testsupport::TempDir dir;
  site::HistoryStore store(dir.file("h.sqlite"));
  walk(store);
  struct Case
  {
    const char* what;
    double cell;           // of the site's grid
    std::size_t budget;    // samples one grid may read
    double heatCell;       // of the heat
    std::uint64_t samples; // read
  };
  const Case cases[] = {
    {"a coarse grid's own cells", 0.5, 20000, 0.5, 55},
    {"a fine grid in half-metre squares", 0.05, 20000, 0.5, 55},
    {"a long range spread over fewer samples: the last of each second", 0.5, 11, 0.5, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    web::HeatBudget budget;
    budget.samples = c.budget;
    const web::HeatGrid grid = web::heatGrid(store, gridOf(c.cell), t0, t0 + 11, budget);
    EXPECT_DOUBLE_EQ(grid.xScale, c.heatCell);
    EXPECT_EQ(grid.samples, c.samples);
    const auto near = grid.seconds.find(web::cellKey(0, 0)), far = grid.seconds.find(web::cellKey(4, 0));
    ASSERT_NE(near, grid.seconds.end());
    ASSERT_NE(far, grid.seconds.end());
    EXPECT_NEAR(near->second, 10, 1e-6);
    EXPECT_NEAR(far->second, 1, 1e-6);
    EXPECT_EQ(grid.seconds.size(), 2u);
    EXPECT_DOUBLE_EQ(grid.most, near->second);
  }
}

TEST(HeatTiles, CellsAreDrawnWhereTheMapPutsThemAndNowhereElse)
{
  testsupport::TempDir dir;
  site::HistoryStore store(dir.file("h.sqlite"));
  walk(store);
  const web::HeatGrid grid = web::heatGrid(store, gridOf(0.5), t0, t0 + 11);
  // At zoom 5 a unit is 32 pixels: tile (0, -1) holds y from 0 up to 8,
  // its bottom row just above y = 0.
  const auto pixels = web::heatPixels(grid, 5, 0, -1);
  const std::uint8_t near = at(pixels, 8, 250), far = at(pixels, 72, 250);
  EXPECT_EQ(near, 255); // the most time
  EXPECT_GT(far, 0);
  EXPECT_LT(far, near);
  EXPECT_EQ(at(pixels, 40, 250), 0); // between them nobody stood
  EXPECT_EQ(at(pixels, 8, 200), 0);  // above them neither
  const auto below = web::heatPixels(grid, 5, 0, 0);
  EXPECT_EQ(std::count(below.begin(), below.end(), 0), web::tileSize * web::tileSize);
  // A tile is a PNG whatever it shows.
  EXPECT_EQ(web::encodeHeatPng(pixels).substr(1, 3), "PNG");
}

} // namespace
