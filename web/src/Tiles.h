// Map tiles: which stored cells a tile of the page's map shows, and its
// picture. The page's map is in map units with y up; at zoom z one unit is
// 2^z pixels, and tile (x, y) covers pixels [256x, 256x+256) to the right
// and [256y, 256y+256) downwards from the map's point (0, 0).
#pragma once

#include <InterfaceDataTypes.hh>
#include <RTC.hh>

#include "Image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace atlasmind::web {

constexpr int tileSize = 256;

struct ZoomRange
{
  int min = 0, max = 0;
};

// From a view of the whole map within half a tile down to cells of at
// least 32 pixels; {0, 0} when there is no map.
ZoomRange zoomRange(const RTC::OGMapConfig& config);
// The first zoom at which a cell is at least a pixel (at most zoom.max).
int cellZoom(const RTC::OGMapConfig& config);

struct TileRange
{
  long firstX = 0, lastX = -1, firstY = 0, lastY = -1; // inclusive
};
// The tiles of zoom z that may touch the map.
TileRange tileRange(const RTC::OGMapConfig& config, int z);

// The stored cells a tile needs, clipped to the map; empty when the tile
// lies wholly outside it.
struct TileWindow
{
  long firstCol = 0, firstRow = 0;
  unsigned long width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

TileWindow tileWindow(const RTC::OGMapConfig& config, int z, long x, long y);

// A tile number of a route's path (z, x or y): decimal, at most 12 characters.
bool parseTileNumber(const std::string& text, long& out);

// The tile's pixels as indices into tilePalette(), top row first: each
// pixel shows the cell under its centre. Occupancies 0..100 are their own
// index, unknown cells tileUnknown, and what lies outside the map tileOutside.
constexpr std::uint8_t tileUnknown = 101;
constexpr std::uint8_t tileOutside = 255;
std::vector<std::uint8_t> tilePixels(const RTC::OGMapConfig& config, int z, long x, long y, const TileWindow& window,
                                     const std::vector<std::uint8_t>& cells);
// The same from rows of the window alone: `rowOf(r)` gives window row r's
// `window.width` cells (null: not known, left as outside).
std::vector<std::uint8_t> tilePixels(const RTC::OGMapConfig& config, int z, long x, long y, const TileWindow& window,
                                     const std::function<const std::uint8_t*(long)>& rowOf);
// The rows a tile row y needs, across the whole map: every tile of the row
// needs the same rows, so one window of them serves them all.
TileWindow bandWindow(const RTC::OGMapConfig& config, int z, long y);
// The tile's pixels cut from such a band: `bandRowOf(r)` gives band row r's
// `band.width` cells (null: not known, left as outside).
std::vector<std::uint8_t> tilePixelsInBand(const RTC::OGMapConfig& config, int z, long x, long y,
                                           const TileWindow& band,
                                           const std::function<const std::uint8_t*(long)>& bandRowOf);
// The window row under each of the tile's pixel rows, -1 where none is.
std::vector<long> tileRows(const RTC::OGMapConfig& config, int z, long y, const TileWindow& window);
// The colours of the rendered site picture, by index.
const std::vector<site::Rgb>& tilePalette();

// An 8-bit palette PNG of tilePixels() in memory, compressed for speed.
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& index);
// The same with a palette of one's own, each entry with its opacity (alpha).
std::string encodePalettePng(int width, int height, const std::vector<std::uint8_t>& index,
                             const std::vector<site::Rgb>& palette, const std::vector<std::uint8_t>& alpha);

} // namespace atlasmind::web
