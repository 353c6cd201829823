/*
 * Works out which map cells lie under a tile, samples them into palette indices and packs the
 * result into a PNG. A caller gets a window from tileWindow() or bandWindow(), fetches those cells
 * itself, and passes them to tilePixels() or tilePixelsInBand(); encodePng() then encodes the
 * indices. Windows and sampling both go through pixelX(), pixelY() and cellOf(), so the cells
 * fetched and the cells drawn agree. The geometry keeps no state, the palette is built once, and
 * the encoder's row buffer and compressor belong to the calling thread.
 */
#include "Tiles.h"

#include "Render.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace atlasmind::web {

namespace {

bool hasMap(const RTC::OGMapConfig& c)
{
  // Guards the divisions and logarithms below against zero, negative, infinite and NaN scales.
  // tileRows() and tilePixels() do not ask; they rely on the window being empty when there is no
  // map.
  return c.width > 0 && c.height > 0 && std::isfinite(c.xScale) && std::isfinite(c.yScale) && c.xScale > 0 &&
         c.yScale > 0 && std::isfinite(c.origin.position.x) && std::isfinite(c.origin.position.y);
}

// Map coordinates of the centre of pixel (px, py) of tile (x, y) at zoom z.
double pixelX(int z, long x, int px)
{
  // The half puts the sample at the pixel's centre: at zoom 2, pixel 3 of tile 0 lies at 3.5 / 4 =
  // 0.875 map units.
  return (static_cast<double>(x) * tileSize + px + 0.5) / std::ldexp(1.0, z);
}
double pixelY(int z, long y, int py)
{
  // Negated because tile rows count downwards while map y grows upwards, so a tile's last pixel
  // row has its lowest y.
  return -(static_cast<double>(y) * tileSize + py + 0.5) / std::ldexp(1.0, z);
}

// Column (or row) of a map coordinate, or nothing when out of any range a
// long holds.
std::optional<long> cellOf(double v, double origin, double scale)
{
  // Rounds down rather than towards zero: a point half a cell before the origin gives -1, outside
  // the map, not cell 0.
  const double q = std::floor((v - origin) / scale);
  // Phrased as a negated range so that NaN is refused too; casting such values to long would be
  // undefined.
  if (!(q > -1e15 && q < 1e15)) return std::nullopt;
  return static_cast<long>(q);
}

} // namespace

ZoomRange zoomRange(const RTC::OGMapConfig& c)
{
  if (!hasMap(c)) return {0, 0};
  const double cell = std::min(c.xScale, c.yScale);
  const double extent = std::max(c.width * c.xScale, c.height * c.yScale);
  // For a map 100 units across, log2(256 / 100) = 1.36 is floored to 1, and less 1 gives zoom 0,
  // where the map spans 100 pixels.
  ZoomRange r;
  // At the smallest zoom the whole map is at most half a tile across, so it
  // touches at most four tiles.
  r.min = static_cast<int>(std::floor(std::log2(tileSize / extent))) - 1;
  r.max = std::max(static_cast<int>(std::floor(std::log2(32.0 / cell))), r.min + 3);
  // The lower end is clamped first because it is the lower bound of the next clamp; this keeps min
  // <= max.
  r.min = std::clamp(r.min, -60, 60);
  r.max = std::clamp(r.max, r.min, 60);
  return r;
}

int cellZoom(const RTC::OGMapConfig& c)
{
  const ZoomRange zoom = zoomRange(c);
  if (!hasMap(c)) return zoom.max;
  // Rounded up so that a cell covers at least one pixel: cells of 0.05 give log2(20) = 4.32, so
  // zoom 5 and 1.6 pixels. Clamping as a double, before the cast, also absorbs an infinite
  // quotient from a minute scale.
  const double z = std::ceil(std::log2(1.0 / std::min(c.xScale, c.yScale)));
  return static_cast<int>(std::clamp(z, static_cast<double>(zoom.min), static_cast<double>(zoom.max)));
}

TileRange tileRange(const RTC::OGMapConfig& c, int z)
{
  TileRange r;
  // The default range ends before it begins, so a loop from first to last runs zero times.
  if (!hasMap(c)) return r;
  const double scale = std::ldexp(1.0, z) / tileSize;
  const double x0 = c.origin.position.x, x1 = x0 + c.width * c.xScale;
  const double y0 = c.origin.position.y, y1 = y0 + c.height * c.yScale;
  // The map's top edge, negated, gives the first tile row. With y from 0 to 100 at zoom 0 the rows
  // are floor(-100 / 256) = -1 to 0; row 0 only touches the edge, and its window comes out empty.
  const double bounds[] = {std::floor(x0 * scale), std::floor(x1 * scale), std::floor(-y1 * scale),
                           std::floor(-y0 * scale)};
  for (const double b : bounds)
    if (!(b > -1e15 && b < 1e15)) return r;
  r.firstX = static_cast<long>(bounds[0]), r.lastX = static_cast<long>(bounds[1]);
  r.firstY = static_cast<long>(bounds[2]), r.lastY = static_cast<long>(bounds[3]);
  return r;
}

TileWindow bandWindow(const RTC::OGMapConfig& c, int z, long y)
{
  TileWindow w;
  if (!hasMap(c)) return w;
  // The bottom pixel row gives the lowest map row. This is the same computation as in
  // tileWindow(), so the band's rows match those of each tile in the row.
  const auto r0 = cellOf(pixelY(z, y, tileSize - 1), c.origin.position.y, c.yScale);
  const auto r1 = cellOf(pixelY(z, y, 0), c.origin.position.y, c.yScale);
  if (!r0 || !r1) return w;
  const long firstRow = std::max(*r0, 0L), lastRow = std::min(*r1, static_cast<long>(c.height) - 1);
  if (firstRow > lastRow) return w;
  w.firstRow = firstRow;
  w.width = c.width;
  w.height = static_cast<unsigned long>(lastRow - firstRow + 1);
  return w;
}

std::vector<std::uint8_t> tilePixelsInBand(const RTC::OGMapConfig& c, int z, long x, long y, const TileWindow& band,
                                           const std::function<const std::uint8_t*(long)>& bandRowOf)
{
  const TileWindow w = tileWindow(c, z, x, y);
  // The pointer shift below stays within a band row only if the window lies wholly in the band.
  // Otherwise each row is reported as null and the tile stays outside.
  const bool inside = !w.empty() && w.firstRow >= band.firstRow && w.firstCol >= band.firstCol &&
                      w.firstRow + static_cast<long>(w.height) <= band.firstRow + static_cast<long>(band.height) &&
                      w.firstCol + static_cast<long>(w.width) <= band.firstCol + static_cast<long>(band.width);
  return tilePixels(c, z, x, y, w, [&](long row) -> const std::uint8_t* {
    const std::uint8_t* cells = inside ? bandRowOf(w.firstRow + row - band.firstRow) : nullptr;
    // tilePixels() indexes a row by window column, so the pointer must start at the window's first
    // column, not the band's.
    return cells == nullptr ? nullptr : cells + (w.firstCol - band.firstCol);
  });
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
  // Clipping a tile that misses the map leaves the first index above the last, which the test
  // below turns into an empty window.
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
  // Window rows fall as pixel rows go down. With 100 rows of unit cells from y = 0, tile row -1 at
  // zoom 0 has no row for pixels 0 to 155, row 99 at pixel 156 and row 0 at pixel 255.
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
  // Window column of each pixel column; the columns inside the map are one
  // run [first, last).
  std::vector<long> colOf(tileSize, -1);
  int first = tileSize, last = 0;
  for (int px = 0; px < tileSize; ++px)
    if (const auto col = cellOf(pixelX(z, x, px), c.origin.position.x, c.xScale);
        col && *col >= w.firstCol && *col < w.firstCol + static_cast<long>(w.width)) {
      colOf[px] = *col - w.firstCol;
      first = std::min(first, px), last = px + 1;
    }
  const std::vector<long> rows = tileRows(c, z, y, w);
  std::uint8_t* pixel = out.data();
  const std::uint8_t* previous = nullptr; // the source of the pixel row above, when drawn
  for (int py = 0; py < tileSize; ++py, pixel += tileSize) {
    const std::uint8_t* row = rows[py] < 0 ? nullptr : rowOf(rows[py]);
    // Cells 32 pixels tall are translated once and copied 31 times. Equal pointers are taken to
    // mean equal rows, so rowOf must not hand out one reused buffer for different rows.
    if (row != nullptr && row == previous) {
      std::copy(pixel - tileSize + first, pixel - tileSize + last, pixel + first);
      continue;
    }
    previous = row;
    if (row == nullptr) continue;
    for (int px = first; px < last; ++px) {
      const std::uint8_t v = row[colOf[px]];
      // A stored 255 means unknown, but as a palette index 255 is tileOutside, so it has to be
      // remapped.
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
    // Rows that a too short cell vector does not fully hold are left as outside instead of being
    // read past its end.
    return start + w.width <= cells.size() ? cells.data() + start : nullptr;
  });
}

const std::vector<site::Rgb>& tilePalette()
{
  static const std::vector<site::Rgb> colours = [] {
    // Filling with the unknown colour first covers tileUnknown and the unused indices 102 to 254.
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

void putU32(std::string& out, std::uint32_t v)
{
  // PNG stores integers with the high byte first: 256 becomes 0, 0, 1, 0.
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

// A chunk: length, type, data, and the CRC of type and data.
void putChunk(std::string& out, const char* type, const std::uint8_t* data, std::size_t length)
{
  putU32(out, static_cast<std::uint32_t>(length));
  // Kept as an offset because the appends may move the string's buffer; the pointer for the CRC is
  // taken only after them.
  const std::size_t typeAt = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), length);
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + typeAt);
  putU32(out, static_cast<std::uint32_t>(crc32(0L, typed, static_cast<uInt>(length + 4))));
}

// One compressor per thread, reset for each picture: making one costs
// more than a tile's compression.
class Deflater
{
public:
  Deflater()
  {
    // Level 1 with a small hash matches runs and repeated rows at about a
    // byte a nanosecond.
    if (deflateInit2(&z_, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("PNG encoding failed: no compressor");
  }
  ~Deflater() { deflateEnd(&z_); }
  // A copy would share the zlib state, and both destructors would end it.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The result refers to the object's own buffer and holds only until the next call.
  const std::vector<std::uint8_t>& compress(const std::vector<std::uint8_t>& in)
  {
    // Room for the worst case lets a single deflate() call finish, so anything but Z_STREAM_END is
    // an error.
    out_.resize(deflateBound(&z_, static_cast<uLong>(in.size())));
    // Also clears total_out, which gives the result's length below, and makes the stream usable
    // again after a failed call.
    deflateReset(&z_);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("PNG encoding failed");
    out_.resize(z_.total_out);
    return out_;
  }

private:
  // Zeroed because deflateInit2() reads the allocator fields, where null selects zlib's defaults.
  z_stream z_{};
  std::vector<std::uint8_t> out_;
};

} // namespace

// Written here rather than through a PNG library: the library deflates row
// by row, which took twice the time of one pass over the whole picture.
std::string encodePalettePng(int width, int height, const std::vector<std::uint8_t>& index,
                             const std::vector<site::Rgb>& palette, const std::vector<std::uint8_t>& alpha)
{
  if (width <= 0 || height <= 0 || index.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    throw std::runtime_error("PNG encoding failed: " + std::to_string(index.size()) + " pixels for " +
                             std::to_string(width) + " x " + std::to_string(height));
  // Each row after its filter byte, 0: none.
  thread_local std::vector<std::uint8_t> rows;
  const auto w = static_cast<std::size_t>(width);
  rows.resize((w + 1) * static_cast<std::size_t>(height));
  for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
    // Written each time, as the reused buffer may hold pixels of an earlier picture here.
    rows[r * (w + 1)] = 0;
    std::copy(index.begin() + static_cast<long>(r * w), index.begin() + static_cast<long>((r + 1) * w),
              rows.begin() + static_cast<long>(r * (w + 1) + 1));
  }
  thread_local Deflater deflater;
  const auto& idat = deflater.compress(rows);

  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (24 - 8 * i));
  }
  header[8] = 8; // bits per index
  header[9] = 3; // palette; compression, filter and interlace methods 0
  // The palette always has 256 entries, missing ones black, so each possible index byte has a
  // colour.
  std::uint8_t colours[256 * 3] = {};
  for (std::size_t i = 0; i < 256 && i < palette.size(); ++i)
    colours[3 * i] = palette[i].r, colours[3 * i + 1] = palette[i].g, colours[3 * i + 2] = palette[i].b;

  std::string out;
  out.reserve(idat.size() + sizeof colours + 64);
  out.append(reinterpret_cast<const char*>(signature), sizeof signature);
  putChunk(out, "IHDR", header, sizeof header);
  putChunk(out, "PLTE", colours, sizeof colours);
  // PNG requires tRNS after PLTE and before IDAT, with no more entries than the palette; indices
  // beyond a shorter list are opaque.
  if (!alpha.empty()) putChunk(out, "tRNS", alpha.data(), std::min<std::size_t>(alpha.size(), 256));
  putChunk(out, "IDAT", idat.data(), idat.size());
  putChunk(out, "IEND", nullptr, 0);
  return out;
}

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& index)
{
  return encodePalettePng(width, height, index, tilePalette(), {});
}

bool parseTileNumber(const std::string& text, long& out)
{
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  // strtol() sets errno on overflow but does not clear it on success.
  errno = 0;
  out = std::strtol(text.c_str(), &end, 10);
  // Requiring the end of the text refuses "12a" and a lone "-". The output may have been written
  // even when the result is false.
  return errno == 0 && end != nullptr && *end == '\0';
}

} // namespace atlasmind::web
