// Tiles without a server: the encoder against a PNG reader, tiles cut from a
// band of rows against tiles cut from their own windows, and the cache's
// one build per tile.
#include "Image.h"
#include "Process.h"
#include "TileCache.h"
#include "Tiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

using namespace atlasmind::web;

// Checks the tile code against answers reached another way. The encoder's PNG goes to disk and
// back through a reader, and its pixels are compared with the palette; a tile cut from the cells
// of its whole row must equal the one cut from its own window. The cache is asked from several
// threads, with builds held open through promises rather than by sleeping. One cache serves all
// parts of that last test, kept apart by their keys.
TEST(TilePng, DecodesToThePaletteColoursOfItsIndices)
{
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(7);
  struct Case
  {
    const char* name;
    int width, height;
    // Index of pixel (x, y). In the second case the cast wraps: x = 255, y = 1 gives 258, stored
    // as 2.
    std::function<std::uint8_t(int, int)> index;
  } cases[] = {
    {"outside only", 256, 256, [](int, int) { return tileOutside; }},
    {"every index", 256, 256, [](int x, int y) { return static_cast<std::uint8_t>(x + 3 * y); }},
    {"noise", 256, 256, [&](int, int) { return static_cast<std::uint8_t>(random() % 102); }},
    {"one pixel", 1, 1, [](int, int) { return tileUnknown; }},
    {"wide and low", 300, 7, [](int x, int y) { return static_cast<std::uint8_t>((x / 5 + y) % 2 * 100); }},
  };
  testsupport::TempDir dir;
  const auto& palette = tilePalette();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> index;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) index.push_back(c.index(x, y));
    // Twice: the second reuses the thread's compressor.
    for (int round = 0; round < 2; ++round) {
      // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
      // file before the reader opens it.
      std::ofstream(dir.file("tile.png"), std::ios::binary) << encodePng(c.width, c.height, index);
      const auto picture = atlasmind::site::readPngRgb(dir.file("tile.png"));
      ASSERT_EQ(picture.width(), c.width);
      ASSERT_EQ(picture.height(), c.height);
      // Mismatches are counted, so a broken tile gives one failure instead of up to 65536.
      int wrong = 0;
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          wrong += picture.get(x, y) != palette[index[static_cast<std::size_t>(y) * c.width + x]];
      EXPECT_EQ(wrong, 0);
    }
  }
  // 100 indices cannot fill 256 x 256 pixels: the size must be checked, not read past.
  EXPECT_THROW(encodePng(256, 256, std::vector<std::uint8_t>(100)), std::runtime_error);
}

// For each zoom and each row of tiles, one band of cells is cut and shared by the tiles of that
// row.
TEST(TileBand, TilesCutFromABandEqualTilesCutFromTheirOwnWindows)
{
  // Cells of another size across than up, and an origin off the tile grid.
  RTC::OGMapConfig config{};
  config.width = 700;
  config.height = 530;
  config.xScale = 0.05;
  config.yScale = 0.07;
  config.origin.position.x = -3.17;
  config.origin.position.y = 2.4;
  std::vector<std::uint8_t> cells(static_cast<std::size_t>(config.width) * config.height);
  // Yields 0 to 100 only, and differs between neighbours so that a shifted cut shows: cells 0, 1
  // and 2 get 0, 91 and 79.
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>((i * 7919) % 103 % 101);
  // One value outside 0 to 100, at column 445 of row 17 (17 * 700 + 445).
  cells[12345] = 255;
  // Copies a window row by row into a packed array, so its stride is w.width and no longer the
  // map's width.
  auto windowCells = [&](const TileWindow& w) {
    std::vector<std::uint8_t> out;
    for (unsigned long r = 0; r < w.height; ++r) {
      const auto first = cells.begin() + static_cast<long>((w.firstRow + r) * config.width + w.firstCol);
      out.insert(out.end(), first, first + static_cast<long>(w.width));
    }
    return out;
  };
  const ZoomRange zoom = zoomRange(config);
  // Ensures that the loop meets zooms below cellZoom as well as that zoom and the one above it.
  ASSERT_LT(zoom.min, cellZoom(config));
  for (int z = zoom.min; z <= cellZoom(config) + 1; ++z) {
    SCOPED_TRACE(z);
    const TileRange range = tileRange(config, z);
    int tiles = 0;
    for (long y = range.firstY - 1; y <= range.lastY + 1; ++y) {
      const TileWindow band = bandWindow(config, z, y);
      const auto bandCells = windowCells(band);
      for (long x = range.firstX - 1; x <= range.lastX + 1; ++x) {
        const TileWindow w = tileWindow(config, z, x, y);
        const bool inRange = x >= range.firstX && x <= range.lastX && y >= range.firstY && y <= range.lastY;
        // The range holds every tile that shows any of the map.
        if (!inRange) {
          EXPECT_TRUE(w.empty()) << x << "," << y;
        }
        if (w.empty()) continue;
        ++tiles;
        // The callback takes a row counted from the band's first row, not the map's, and steps by
        // the band's width because bandCells is packed.
        const auto banded = tilePixelsInBand(
          config, z, x, y, band, [&](long r) { return bandCells.data() + static_cast<std::size_t>(r) * band.width; });
        EXPECT_EQ(banded, tilePixels(config, z, x, y, w, windowCells(w))) << x << "," << y;
      }
    }
    // Without this, a zoom whose windows were all empty would pass with nothing compared.
    EXPECT_GT(tiles, 0);
  }
}

TEST(TileCacheBuilds, OneBuildServesEveryoneAskingAtOnceAndAFailedOneLetsAnotherTry)
{
  TileCache cache;
  const TileCache::Key key{3, 1, -2};
  std::atomic<int> builds{0};
  // `inside` tells that the first build has begun; `release` lets it end.
  std::promise<void> inside, release;
  auto released = release.get_future().share();
  std::thread first([&] {
    cache.obtain(9, key, [&](bool& keep) {
      ++builds;
      inside.set_value();
      released.wait();
      keep = true;
      return std::make_shared<const std::string>("first");
    });
  });
  // Only now may the others start: earlier, one of them could become the builder and return
  // "another".
  inside.get_future().wait();
  std::vector<std::future<std::string>> others;
  for (int i = 0; i < 6; ++i)
    others.push_back(std::async(std::launch::async, [&] {
      return *cache.obtain(9, key, [&](bool& keep) {
        ++builds;
        keep = true;
        return std::make_shared<const std::string>("another");
      });
    }));
  // Some of the six may ask only after the first build ends. They still get "first", because it
  // set keep.
  release.set_value();
  first.join();
  for (auto& o : others) EXPECT_EQ(o.get(), "first");
  EXPECT_EQ(builds.load(), 1);

  // A build that throws wakes who waits for it: that one builds its own.
  const TileCache::Key other{3, 2, -2};
  std::promise<void> failing, fail;
  auto failed = fail.get_future().share();
  auto thrower = std::async(std::launch::async, [&] {
    cache.obtain(9, other, [&](bool&) -> std::shared_ptr<const std::string> {
      failing.set_value();
      failed.wait();
      throw std::runtime_error("no window");
    });
  });
  // The failing build must be under way first. Otherwise the waiter could store its tile, and the
  // thrower would be served it without throwing.
  failing.get_future().wait();
  auto waiter = std::async(std::launch::async, [&] {
    return *cache.obtain(9, other, [](bool& keep) {
      keep = true;
      return std::make_shared<const std::string>("second try");
    });
  });
  fail.set_value();
  EXPECT_THROW(thrower.get(), std::runtime_error);
  EXPECT_EQ(waiter.get(), "second try");

  // A build that says its map changed meanwhile is served but not kept.
  const TileCache::Key third{4, 0, -1};
  // The first round leaves keep false, so the second must build again; had "stale" been stored, it
  // would come back in place of "fresh".
  for (const char* expected : {"stale", "fresh"})
    EXPECT_EQ(*cache.obtain(9, third,
                            [&](bool& keep) {
                              keep = std::string(expected) == "fresh";
                              return std::make_shared<const std::string>(expected);
                            }),
              expected);
  EXPECT_EQ(*cache.find(9, third), "fresh");
}

} // namespace
