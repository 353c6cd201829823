// Helpers for comparing CDR encodings with byte strings written by hand.
#pragma once

#include <omniORB4/CORBA.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace cdrtest {

using Bytes = std::vector<std::uint8_t>;

// "01 00 00 00 | 02000000" -> bytes; blanks and '|' only separate groups.
inline Bytes hex(const std::string& text)
{
  Bytes out;
  int high = -1;
  for (char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch))) continue;
    int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10);
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Little-endian plain CDR, aligned from offset 0: what a data port carries.
template <class T>
Bytes encode(const T& value)
{
  cdrMemoryStream stream(0, true); // padding bytes zeroed
  value >>= stream;
  auto* begin = static_cast<const std::uint8_t*>(stream.bufPtr());
  return Bytes(begin, begin + stream.bufSize());
}

template <class T>
T decode(const Bytes& bytes)
{
  cdrMemoryStream stream(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  T value;
  value <<= stream;
  return value;
}

} // namespace cdrtest
