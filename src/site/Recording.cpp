/*
 * Converts positions to the two forms a recording stores, bytes and text, and reads the bytes
 * back. packPositions and unpackPositions share one layout of 16 bytes a position through
 * putDouble and getDouble, so a change to one must be made in the other.
 */
#include "Recording.h"

#include "SiteError.h"

#include <charconv>
#include <chrono>
#include <cstring>

namespace atlasmind::site {

namespace {

void putDouble(char* out, double value)
{
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Shifting gives the same byte order on any host: 1.0 becomes six zero bytes, then F0 3F.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

double getDouble(const unsigned char* in)
{
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

} // namespace

std::string packPositions(const std::vector<Point>& positions)
{
  std::string bytes(positions.size() * 16, '\0');
  for (std::size_t i = 0; i < positions.size(); ++i) {
    putDouble(&bytes[16 * i], positions[i].x);
    putDouble(&bytes[16 * i + 8], positions[i].y);
  }
  return bytes;
}

std::vector<Point> unpackPositions(const void* data, std::size_t bytes)
{
  // 32 bytes are two positions; 40 would leave half of one, so they are refused.
  if (bytes % 16 != 0)
    throw Error("a positions blob of " + std::to_string(bytes) + " bytes is no whole number of x,y pairs");
  const auto* in = static_cast<const unsigned char*>(data);
  std::vector<Point> positions(bytes / 16);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i].x = getDouble(in + 16 * i);
    positions[i].y = getDouble(in + 16 * i + 8);
  }
  return positions;
}

std::string positionsText(const std::vector<Point>& positions)
{
  std::string text;
  text.reserve(positions.size() * 20);
  char buffer[64];
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) text += ' ';
    // Without a precision, to_chars writes the shortest exact digits and ignores the locale, so a
    // decimal comma can't be mistaken for the separator.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, positions[i].x);
    text.append(buffer, r.ptr);
    text += ',';
    r = std::to_chars(buffer, buffer + sizeof buffer, positions[i].y);
    text.append(buffer, r.ptr);
  }
  return text;
}

std::int64_t nowNs()
{
  // This is the wall clock, which may be set back, so later calls can return smaller values.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
    .count();
}

} // namespace atlasmind::site
