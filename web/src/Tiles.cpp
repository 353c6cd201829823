#include "Tiles.h"

#include "Render.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace atlasmind::web {

namespace {

bool hasMap(const RTC::OGMapConfig& c)
{
  return c.width > 0 && c.height > 0 && std::isfinite(c.xScale) && std::isfinite(c.yScale) && c.xScale > 0 &&
         c.yScale > 0 && std::isfinite(c.origin.position.x) && std::isfinite(c.origin.position.y);
}

// Map coordinates of the centre of pixel (px, py) of tile (x, y) at zoom z.
double pixelX(int z, long x, int px)
{
  return (static_cast<double>(x) * tileSize + px + 0.5) / std::ldexp(1.0, z);
}
double pixelY(int z, long y, int py)
{
  return -(static_cast<double>(y) * tileSize + py + 0.5) / std::ldexp(1.0, z);
}

// Column (or row) of a map coordinate, or nothing when out of any range a
// long holds.
std::optional<long> cellOf(double v, double origin, double scale)
{
  const double q = std::floor((v - origin) / scale);
  if (!(q > -1e15 && q < 1e15)) return std::nullopt;
  return static_cast<long>(q);
}

} // namespace

ZoomRange zoomRange(const RTC::OGMapConfig& c)
{
  if (!hasMap(c)) return {0, 0};
  const double cell = std::min(c.xScale, c.yScale);
  const double extent = std::max(c.width * c.xScale, c.height * c.yScale);
  ZoomRange r;
  // At the smallest zoom the whole map is at most half a tile across, so it
  // touches at most four tiles.
  r.min = static_cast<int>(std::floor(std::log2(tileSize / extent))) - 1;
  r.max = std::max(static_cast<int>(std::floor(std::log2(32.0 / cell))), r.min + 3);
  r.min = std::clamp(r.min, -60, 60);
  r.max = std::clamp(r.max, r.min, 60);
  return r;
}

TileWindow tileWindow(const RTC::OGMapConfig& c, int z, long x, long y)
{
  TileWindow w;
  if (!hasMap(c)) return w;
  // The cells under the first and last pixel centres along each axis.
  const auto c0 = cellOf(pixelX(z, x, 0), c.origin.position.x, c.xScale);
  const auto c1 = cellOf(pixelX(z, x, tileSize - 1), c.origin.position.x, c.xScale);
  const auto r0 = cellOf(pixelY(z, y, tileSize - 1), c.origin.position.y, c.yScale);
  const auto r1 = cellOf(pixelY(z, y, 0), c.origin.position.y, c.yScale);
  if (!c0 || !c1 || !r0 || !r1) return w;
  const long firstCol = std::max(*c0, 0L), lastCol = std::min(*c1, static_cast<long>(c.width) - 1);
  const long firstRow = std::max(*r0, 0L), lastRow = std::min(*r1, static_cast<long>(c.height) - 1);
  if (firstCol > lastCol || firstRow > lastRow) return w;
  w.firstCol = firstCol;
  w.firstRow = firstRow;
  w.width = static_cast<unsigned long>(lastCol - firstCol + 1);
  w.height = static_cast<unsigned long>(lastRow - firstRow + 1);
  return w;
}

std::vector<long> tileRows(const RTC::OGMapConfig& c, int z, long y, const TileWindow& w)
{
  std::vector<long> rows(tileSize, -1);
  if (w.empty()) return rows;
  for (int py = 0; py < tileSize; ++py)
    if (const auto r = cellOf(pixelY(z, y, py), c.origin.position.y, c.yScale);
        r && *r >= w.firstRow && *r < w.firstRow + static_cast<long>(w.height))
      rows[py] = *r - w.firstRow;
  return rows;
}

std::vector<std::uint8_t> tilePixels(const RTC::OGMapConfig& c, int z, long x, long y, const TileWindow& w,
                                     const std::function<const std::uint8_t*(long)>& rowOf)
{
  std::vector<std::uint8_t> out(static_cast<std::size_t>(tileSize) * tileSize, tileOutside);
  if (w.empty()) return out;
  // Window column of each pixel column, -1 outside the map.
  std::vector<long> colOf(tileSize, -1);
  for (int px = 0; px < tileSize; ++px)
    if (const auto col = cellOf(pixelX(z, x, px), c.origin.position.x, c.xScale);
        col && *col >= w.firstCol && *col < w.firstCol + static_cast<long>(w.width))
      colOf[px] = *col - w.firstCol;
  const std::vector<long> rows = tileRows(c, z, y, w);
  std::uint8_t* pixel = out.data();
  for (int py = 0; py < tileSize; ++py, pixel += tileSize) {
    const std::uint8_t* row = rows[py] < 0 ? nullptr : rowOf(rows[py]);
    if (row == nullptr) continue;
    for (int px = 0; px < tileSize; ++px) {
      if (colOf[px] < 0) continue;
      const std::uint8_t v = row[colOf[px]];
      pixel[px] = v == 255 ? tileUnknown : v;
    }
  }
  return out;
}

std::vector<std::uint8_t> tilePixels(const RTC::OGMapConfig& c, int z, long x, long y, const TileWindow& w,
                                     const std::vector<std::uint8_t>& cells)
{
  return tilePixels(c, z, x, y, w, [&](long row) -> const std::uint8_t* {
    const std::size_t start = static_cast<std::size_t>(row) * w.width;
    return start + w.width <= cells.size() ? cells.data() + start : nullptr;
  });
}

const std::vector<site::Rgb>& tilePalette()
{
  static const std::vector<site::Rgb> colours = [] {
    std::vector<site::Rgb> c(256, site::palette::unknownCell);
    for (int v = 0; v <= 100; ++v) {
      const std::uint8_t g = site::occupancyGrey(static_cast<std::uint8_t>(v));
      c[static_cast<std::size_t>(v)] = {g, g, g};
    }
    c[tileOutside] = site::palette::outsideMap;
    return c;
  }();
  return colours;
}

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// libpng reports errors by a long jump; nothing with a destructor lives
// between setjmp and the calls that may jump.
bool writePng(std::string* out, int width, int height, const std::uint8_t* index, const png_color* colours)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  // Maps are long runs of equal cells: run-length matching is fast and small.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r)
    png_write_row(png, const_cast<png_bytep>(index + static_cast<std::size_t>(r) * static_cast<std::size_t>(width)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& index)
{
  png_color colours[256];
  const auto& palette = tilePalette();
  for (std::size_t i = 0; i < 256; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  std::string out;
  out.reserve(index.size() / 8);
  if (!writePng(&out, width, height, index.data(), colours)) throw std::runtime_error("PNG encoding failed");
  return out;
}

} // namespace atlasmind::web
