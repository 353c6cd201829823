/*
 * Draws dots and lines on an RGB raster, and reads and writes image files. The writers go through
 * libpng for PNG and through a plain binary stream for PGM and PFM, and take the path "-" as
 * standard output. readImage() chooses the decoder from the file's first bytes and yields 8-bit
 * grey, with alpha if the PNG has it, while readPngRgb() yields a raster. Both readers check the
 * declared size against maxImageCells before allocating pixels, and failures to read or write are
 * thrown as Error.
 */
#include "Image.h"

#include "SiteError.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace atlasmind::site {

// Negative sizes count as zero pixels, where a direct conversion to size_t would ask for an
// enormous buffer.
Raster::Raster(int width, int height, Rgb fill)
  : width_(width),
    height_(height),
    pixels_(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)), fill)
{
}

void Raster::dot(int x, int y, int thickness, Rgb c)
{
  // Centres odd thicknesses on the point: 3 covers -1 to 1. Even ones reach one pixel further
  // right and down: 2 covers 0 to 1, 4 covers -1 to 2. Zero or less draws nothing.
  const int lo = -(thickness - 1) / 2;
  for (int dy = lo; dy < lo + thickness; ++dy)
    for (int dx = lo; dx < lo + thickness; ++dx) set(x + dx, y + dy, c);
}

// Steps along the longer axis, so that neighbouring dots are at most one pixel apart on either
// axis and leave no gap. From (0, 0) to (10, 4) there are 10 steps, each adding 0.4 to y.
void Raster::line(double x0, double y0, double x1, double y1, Rgb c, int thickness, int dash)
{
  // NaN and infinity cannot be converted to int, so such a line is dropped whole.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const double dx = x1 - x0, dy = y1 - y0;
  const double length = std::max(std::fabs(dx), std::fabs(dy));
  // Keep absurd coordinates from turning into billions of steps.
  const double limit = 4.0 * (width_ + height_) + 16.0;
  // On a 640 by 480 raster the limit is 4496 steps. A longer line is still sampled from end to
  // end, but with its dots spread further apart.
  const int steps = static_cast<int>(std::min(std::ceil(length), limit));
  for (int i = 0; i <= steps; ++i) {
    // Dashes are counted in steps, not in true length: with dash 3, steps 0 to 2 are drawn and 3
    // to 5 skipped. Zero or less gives a solid line.
    if (dash > 0 && (i / dash) % 2 == 1) continue;
    // When both ends coincide there are no steps, and the single dot needs t set without dividing
    // by zero.
    const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    dot(static_cast<int>(std::floor(x0 + t * dx)), static_cast<int>(std::floor(y0 + t * dy)), thickness, c);
  }
}

namespace {

// Expects tightly packed rows, top first, in the given format: the row stride of 0 passed below
// tells libpng so. The buffer's length is not checked here, so it must match width, height and
// format.
void writeWithLibpng(const std::string& path, int width, int height, png_uint_32 format, const void* data)
{
  png_image image;
  // libpng requires the structure to be cleared, apart from the version, before its first use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  const std::string target = path == "-" ? "/dev/stdout" : path;
  if (png_image_write_to_file(&image, target.c_str(), 0, data, 0, nullptr) == 0) {
    // Copies the message out before the image is released.
    const std::string why = image.message;
    png_image_free(&image);
    throw Error("cannot write the PNG file " + path + ": " + why);
  }
}

std::ofstream openOut(const std::string& path)
{
  std::ofstream out(path == "-" ? "/dev/stdout" : path, std::ios::binary);
  if (!out) throw Error("cannot write " + path + ": " + std::strerror(errno));
  return out;
}

// Call it after the last write. A full disk may show only when buffered bytes are flushed, and the
// stream's destructor would not report it.
void finish(std::ofstream& out, const std::string& path)
{
  out.flush();
  if (!out) throw Error("cannot write " + path + ": " + std::strerror(errno));
}

} // namespace

void writePng(const std::string& path, const Raster& raster)
{
  // Repacked into three consecutive bytes per pixel, so that nothing depends on how Rgb is laid
  // out in memory.
  std::vector<std::uint8_t> rgb;
  rgb.reserve(raster.pixels().size() * 3);
  for (const Rgb& p : raster.pixels()) {
    rgb.push_back(p.r);
    rgb.push_back(p.g);
    rgb.push_back(p.b);
  }
  writeWithLibpng(path, raster.width(), raster.height(), PNG_FORMAT_RGB, rgb.data());
}

void writePngGrey(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey)
{
  writeWithLibpng(path, width, height, PNG_FORMAT_GRAY, grey.data());
}

// The header takes width and height as given, so grey must hold exactly width times height bytes,
// top row first.
void writePgm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& grey)
{
  auto out = openOut(path);
  out << "P5\n" << width << ' ' << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
  finish(out, path);
}

// PFM stores its rows from the bottom up, hence the order asked of the caller.
void writePfm(const std::string& path, int width, int height, const std::vector<float>& valuesBottomFirst)
{
  auto out = openOut(path);
  // A negative scale announces little-endian floats.
  out << "Pf\n" << width << ' ' << height << "\n-1.0\n";
  // The bytes are laid out by shifting to match the sign of the scale on every host: 1.0 has the
  // bits 0x3f800000 and is written as 00 00 80 3f.
  std::vector<unsigned char> bytes(valuesBottomFirst.size() * 4);
  for (std::size_t i = 0; i < valuesBottomFirst.size(); ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &valuesBottomFirst[i], 4);
    for (int k = 0; k < 4; ++k)
      bytes[i * 4 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(bits >> (8 * k));
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  finish(out, path);
}

namespace {

// An empty file gives an empty string, which readImage() then rejects as neither format.
std::string slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("cannot open the image " + path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One header field of a PGM, skipping white space and # comments.
bool pgmField(const std::string& data, std::size_t& pos, long& value)
{
  for (;;) {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    if (pos < data.size() && data[pos] == '#') {
      while (pos < data.size() && data[pos] != '\n') ++pos;
      // Goes round again, since a comment may be followed by more white space or another comment.
      continue;
    }
    break;
  }
  const std::size_t begin = pos;
  value = 0;
  while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
    value = value * 10 + (data[pos] - '0');
    // Gives up on overlong numbers early, which also keeps the product of width and height within
    // 64 bits in readPgm().
    if (value > 1000000000L) return false;
    ++pos;
  }
  // False if no digit was found, as at the end of the data or before a minus sign. Otherwise pos
  // is left on the character just after the number.
  return pos > begin;
}

// The caller has already matched "P5" or "P2", so the first two bytes exist and parsing starts
// behind them.
GreyImage readPgm(const std::string& path, const std::string& data)
{
  const bool binary = data[1] == '5';
  std::size_t pos = 2;
  long w = 0, h = 0, maxval = 0;
  if (!pgmField(data, pos, w) || !pgmField(data, pos, h) || !pgmField(data, pos, maxval))
    throw Error("the PGM image " + path + " has a malformed header");
  if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 65535 || static_cast<std::uint64_t>(w) * h > maxImageCells)
    throw Error("the PGM image " + path + " has an unusable size or maximum value (" + std::to_string(w) + " x " +
                std::to_string(h) + ", maximum " + std::to_string(maxval) + ")");
  GreyImage image;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // The pixels the data can hold, checked before any is allocated: a byte
  // (or two) each in P5, a digit and a separator each in P2.
  const std::size_t perPixel = binary ? (maxval > 255 ? 2 : 1) : 2;
  const std::size_t start = binary ? pos + 1 : pos;
  // The last number in P2 needs no separator after it, hence the extra 1: the four bytes of "\n1
  // 2" give (4 + 1) / 2 = 2 pixels. For P2 this is an upper bound, and the loop below still finds
  // a missing pixel.
  const std::size_t present = data.size() > start ? (data.size() - start + (binary ? 0 : 1)) / perPixel : 0;
  if (present < n)
    throw Error("the PGM image " + path + " is short: its data holds at most " + std::to_string(present) + " of the " +
                std::to_string(n) + " pixels its header declares");
  image.grey.resize(n);
  // Rounds to the nearest value: with maximum 1000, 500 becomes (127500 + 500) / 1000 = 128.
  // Callers limit v to maxval first, or the result could pass 255 and wrap.
  auto scaled = [&](long v) { return static_cast<std::uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval); };
  if (binary) {
    ++pos; // the single white space after the maximum value
    const std::size_t bytesPer = maxval > 255 ? 2 : 1;
    if (data.size() < pos + n * bytesPer)
      throw Error("the PGM image " + path +
                  " is short: " + std::to_string((data.size() - std::min(pos, data.size())) / bytesPer) + " of " +
                  std::to_string(n) + " pixels present");
    for (std::size_t i = 0; i < n; ++i) {
      long v = static_cast<unsigned char>(data[pos + i * bytesPer]);
      // Two-byte samples have the high byte first: bytes 1 and 44 make 300.
      if (bytesPer == 2) v = v * 256 + static_cast<unsigned char>(data[pos + i * 2 + 1]);
      image.grey[i] = scaled(std::min(v, maxval));
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      long v = 0;
      // Using the header's parser here allows line breaks and comments between pixels too.
      if (!pgmField(data, pos, v))
        throw Error("the PGM image " + path + " is short or malformed at pixel " + std::to_string(i + 1) + " of " +
                    std::to_string(n));
      image.grey[i] = scaled(std::min(v, maxval));
    }
  }
  return image;
}

// Lets libpng convert whatever the file holds to 8-bit RGBA, so callers deal with one layout. The
// size is set only on success.
std::vector<std::uint8_t> readPngRgba(const std::string& path, int& width, int& height, bool& hasAlpha)
{
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
    throw Error("cannot read the PNG image " + path + ": " + image.message);
  // Must be read before the format is overwritten below, after which it always includes alpha.
  hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (static_cast<std::uint64_t>(image.width) * image.height > maxImageCells) {
    const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
    png_image_free(&image);
    throw Error("the PNG image " + path + " is " + size + " pixels, more than the " + std::to_string(maxImageCells) +
                " this reads");
  }
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the requested format: four
  // bytes per pixel here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    const std::string why = image.message;
    png_image_free(&image);
    throw Error("cannot read the PNG image " + path + ": " + why);
  }
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgba;
}

} // namespace

GreyImage readImage(const std::string& path)
{
  const std::string data = slurp(path);
  // The content decides, not the file name's extension.
  if (data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '2')) return readPgm(path, data);
  if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG", 4) == 0) {
    GreyImage image;
    bool hasAlpha = false;
    // Opens the file a second time by its path; the bytes already read served only to recognize
    // the signature.
    const auto rgba = readPngRgba(path, image.width, image.height, hasAlpha);
    const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.grey.resize(n);
    if (hasAlpha) image.alpha.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      // A plain average rounded down: 10, 20 and 40 give 70 / 3 = 23. Alpha does not affect it and
      // is passed on separately.
      const unsigned sum = rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2];
      image.grey[i] = static_cast<std::uint8_t>(sum / 3);
      if (hasAlpha) image.alpha[i] = rgba[i * 4 + 3];
    }
    return image;
  }
  throw Error("the image " + path + " is neither a PGM (P5, P2) nor a PNG file");
}

// Drops the alpha channel without blending, so transparent pixels appear in their stored colour.
Raster readPngRgb(const std::string& path)
{
  int w = 0, h = 0;
  bool hasAlpha = false;
  const auto rgba = readPngRgba(path, w, h, hasAlpha);
  Raster raster(w, h, {});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
      raster.set(x, y, {rgba[i], rgba[i + 1], rgba[i + 2]});
    }
  return raster;
}

} // namespace atlasmind::site
