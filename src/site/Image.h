// Pictures in memory and in files: an RGB raster to draw on, grey images,
// and the file formats the tool reads and writes (PNG, PGM, PFM).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace atlasmind::site {

struct Rgb
{
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// Row 0 is the top row of the picture.
class Raster
{
public:
  Raster(int width, int height, Rgb fill);
  int width() const { return width_; }
  int height() const { return height_; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  void set(int x, int y, Rgb c)
  {
    if (inside(x, y)) pixels_[index(x, y)] = c;
  }
  Rgb get(int x, int y) const { return pixels_[index(x, y)]; }
  // A line of the given thickness between pixel-space points; `dash` > 0
  // draws dashes of that many pixels with gaps of the same length.
  void line(double x0, double y0, double x1, double y1, Rgb c, int thickness, int dash = 0);
  const std::vector<Rgb>& pixels() const { return pixels_; }

private:
  std::size_t index(int x, int y) const
  {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  void dot(int x, int y, int thickness, Rgb c);

  int width_, height_;
  std::vector<Rgb> pixels_;
};

// An 8-bit image with an optional alpha channel; row 0 is the top row.
struct GreyImage
{
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // the mean of the colour channels for colour images
  std::vector<std::uint8_t> alpha; // empty when the image has no alpha channel
};

// Throw Error naming the file on any failure.
// Each writer takes "-" for the standard output.
void writePng(const std::string& path, const Raster& raster);
void writePngGrey(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey);
void writePgm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey);
// Portable float map, one channel, little-endian; rows are stored bottom to
// top, as the format defines, and `values` is given bottom row first.
void writePfm(const std::string& path, int width, int height, const std::vector<float>& valuesBottomFirst);

// The most pixels readImage takes, checked against the image's header and
// its data before anything is allocated.
constexpr std::uint64_t maxImageCells = std::uint64_t(1) << 27;

// Reads PNG (any colour type) or PGM (P5 or P2, 8 or 16 bit), by content.
GreyImage readImage(const std::string& path);
Raster readPngRgb(const std::string& path);

} // namespace atlasmind::site
