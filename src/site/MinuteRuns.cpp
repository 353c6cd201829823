/*
 * Packs a minute of per-second values into runs and unpacks it again. The encoder emits a code and
 * a length for each run through putVarint; the decoder reads the pairs back with getVarint and
 * checks each before storing it. Sixty seconds of population 3 become two bytes, 04 3C.
 */
#include "MinuteRuns.h"

#include <cstdint>

namespace atlasmind::site {

namespace {

void putVarint(std::string& out, std::uint64_t v)
{
  while (v >= 0x80) {
    // Low seven bits go first, and the high bit says more follow: 301 becomes AD 02.
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& v)
{
  v = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const unsigned char byte = *p++;
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return true;
  }
  return false;
}

} // namespace

MinuteValues emptyMinute()
{
  MinuteValues values;
  // Zero would mean an area with nobody in it.
  values.fill(noSample);
  return values;
}

std::string encodeMinute(const MinuteValues& values)
{
  std::string out;
  std::size_t i = 0;
  while (i < values.size()) {
    std::size_t j = i + 1;
    while (j < values.size() && values[j] == values[i]) ++j;
    putVarint(out, values[i] < 0 ? 0 : static_cast<std::uint64_t>(values[i]) + 1);
    putVarint(out, j - i);
    i = j;
  }
  return out;
}

bool decodeMinute(const unsigned char* p, std::size_t size, MinuteValues& values)
{
  const unsigned char* end = p + size;
  std::size_t at = 0;
  while (p < end) {
    std::uint64_t code = 0, length = 0;
    if (!getVarint(p, end, code) || !getVarint(p, end, length)) return false;
    // The length check keeps writes inside the array, and the largest code, 0x80000000, gives the
    // largest int, 2147483647.
    if (length == 0 || length > values.size() - at || code > 0x80000000u) return false;
    const int value = code == 0 ? noSample : static_cast<int>(code - 1);
    for (std::uint64_t k = 0; k < length; ++k) values[at++] = value;
  }
  // Rejects input that stops short of the full minute, empty input included.
  return at == values.size();
}

bool decodeMinute(const std::string& runs, MinuteValues& values)
{
  return decodeMinute(reinterpret_cast<const unsigned char*>(runs.data()), runs.size(), values);
}

} // namespace atlasmind::site
