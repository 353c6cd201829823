// Formatted extraction of numbers from text, value for value and character
// for character what `stream >> value` does in the C locale with the default
// flags (skip white space, decimal): the same accepted text, the same place
// where reading stops, the same results on failure (0, or the type's limit on
// overflow) and the same end-of-input flag. The area-info loader reads its
// files with these instead of a stream, which is several times slower.
//
// A Source is any type with
//   int peek();      // the current character as unsigned char, or -1 at the end
//   void advance();  // moves past the current character
// and optionally void markWord(), called where each value's word begins.
#pragma once

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <type_traits>

namespace atlasmind {

// White space of the C locale: blank, \t, \n, \v, \f, \r.
inline bool isBlank(int c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// What one extraction reports besides its value.
struct Extraction
{
  bool failed = false;     // failbit: nothing usable, or out of range
  bool endOfInput = false; // eofbit: reading reached the end of the input
};

namespace detail {

// A Source may note where each value's word begins (after the white space
// before it, or the end of the input) with a `void markWord()`.
template <class Source>
auto markWord(Source& in, int) -> decltype(in.markWord())
{
  in.markWord();
}
template <class Source>
void markWord(Source&, long)
{
}

// Skips white space; false (failed, at end of input) when only white space was left.
template <class Source>
bool skipBlanks(Source& in, Extraction& result)
{
  int c = in.peek();
  while (c >= 0 && isBlank(c)) {
    in.advance();
    c = in.peek();
  }
  markWord(in, 0);
  if (c < 0) {
    result.failed = true;
    result.endOfInput = true;
    return false;
  }
  return true;
}

// Decimal digits with an optional sign into an unsigned magnitude, stopping
// at the first character that cannot continue the number; limit is the
// largest magnitude the destination takes (with the sign seen).
template <class Source, class Unsigned>
Extraction digits(Source& in, bool& negative, Unsigned& magnitude, bool& overflow, bool& anyDigit,
                  Unsigned positiveLimit, Unsigned negativeLimit)
{
  Extraction result;
  negative = false;
  overflow = false;
  anyDigit = false;
  magnitude = 0;
  int c = in.peek();
  if (c == '-' || c == '+') {
    negative = c == '-';
    in.advance();
    c = in.peek();
  }
  const Unsigned limit = negative ? negativeLimit : positiveLimit;
  const Unsigned beforeLastDigit = limit / 10;
  while (c >= '0' && c <= '9') {
    const Unsigned digit = static_cast<Unsigned>(c - '0');
    anyDigit = true;
    if (magnitude > beforeLastDigit) {
      overflow = true;
    } else {
      magnitude = static_cast<Unsigned>(magnitude * 10);
      overflow = overflow || magnitude > limit - digit;
      magnitude = static_cast<Unsigned>(magnitude + digit);
    }
    in.advance();
    c = in.peek();
  }
  result.endOfInput = c < 0;
  return result;
}

inline locale_t cLocale()
{
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The characters a real number extraction consumes, in the normalised form
// the conversion sees: sign, mantissa with at most one point, and an 'e' with
// optional sign and digits once a mantissa digit was seen.
template <class Source>
Extraction realText(Source& in, std::string& text)
{
  Extraction result;
  text.clear();
  int c = in.peek();
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    in.advance();
    c = in.peek();
  }
  bool mantissa = false;
  // Leading zeros count once.
  while (c == '0') {
    if (!mantissa) text += '0';
    mantissa = true;
    in.advance();
    c = in.peek();
  }
  bool point = false;
  bool exponent = false;
  while (c >= 0) {
    if (c >= '0' && c <= '9') {
      text += static_cast<char>(c);
      mantissa = true;
    } else if (c == '.' && !point && !exponent) {
      text += '.';
      point = true;
    } else if ((c == 'e' || c == 'E') && !exponent && mantissa) {
      text += 'e';
      exponent = true;
      in.advance();
      c = in.peek();
      if (c == '+' || c == '-') {
        text += static_cast<char>(c);
      } else {
        continue; // the character after 'e' is looked at again
      }
    } else {
      break;
    }
    in.advance();
    c = in.peek();
  }
  result.endOfInput = c < 0;
  return result;
}

template <class Real>
Real convert(const char* text, char** end);

template <>
inline float convert<float>(const char* text, char** end)
{
  return ::strtof_l(text, end, cLocale());
}

template <>
inline double convert<double>(const char* text, char** end)
{
  return ::strtod_l(text, end, cLocale());
}

} // namespace detail

// `in >> value` for an unsigned 32-bit integer: a leading '-' is accepted and
// the magnitude wraps (so "-1" gives 4294967295); a magnitude above the type's
// range fails with the largest value.
template <class Source>
Extraction extractValue(Source& in, std::uint32_t& value)
{
  Extraction result;
  value = 0;
  if (!detail::skipBlanks(in, result)) return result;
  bool negative = false, overflow = false, anyDigit = false;
  std::uint32_t magnitude = 0;
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  result = detail::digits(in, negative, magnitude, overflow, anyDigit, max, max);
  if (!anyDigit) {
    result.failed = true;
  } else if (overflow) {
    value = max;
    result.failed = true;
  } else {
    value = negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
  }
  return result;
}

// `in >> value` for a signed 64-bit integer: a magnitude beyond the range
// fails with the nearer limit.
template <class Source>
Extraction extractValue(Source& in, std::int64_t& value)
{
  Extraction result;
  value = 0;
  if (!detail::skipBlanks(in, result)) return result;
  bool negative = false, overflow = false, anyDigit = false;
  std::uint64_t magnitude = 0;
  const std::uint64_t positiveLimit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  result = detail::digits(in, negative, magnitude, overflow, anyDigit, positiveLimit, positiveLimit + 1);
  if (!anyDigit) {
    result.failed = true;
  } else if (overflow) {
    value = negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    result.failed = true;
  } else {
    value = negative ? static_cast<std::int64_t>(0ull - magnitude) : static_cast<std::int64_t>(magnitude);
  }
  return result;
}

// `in >> value` for a signed 32-bit integer: read as a 64-bit integer, then
// a value outside the 32-bit range fails with the nearer limit.
template <class Source>
Extraction extractValue(Source& in, std::int32_t& value)
{
  std::int64_t wide = 0;
  Extraction result = extractValue(in, wide);
  if (wide < std::numeric_limits<std::int32_t>::min()) {
    value = std::numeric_limits<std::int32_t>::min();
    result.failed = true;
  } else if (wide > std::numeric_limits<std::int32_t>::max()) {
    value = std::numeric_limits<std::int32_t>::max();
    result.failed = true;
  } else {
    value = static_cast<std::int32_t>(wide);
  }
  return result;
}

// `in >> value` for float or double: the consumed text is converted in the C
// locale, straight to the destination type (a float is rounded once). Text
// the conversion does not take whole fails with 0; a value beyond the type's
// range fails with the largest finite value of that sign; an underflow is
// not a failure.
template <class Source, class Real>
typename std::enable_if<std::is_floating_point<Real>::value, Extraction>::type extractValue(Source& in, Real& value)
{
  Extraction result;
  value = 0;
  if (!detail::skipBlanks(in, result)) return result;
  thread_local std::string text;
  result = detail::realText(in, text);
  char* end = nullptr;
  const Real converted = detail::convert<Real>(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') {
    result.failed = true;
  } else if (converted == std::numeric_limits<Real>::infinity()) {
    value = std::numeric_limits<Real>::max();
    result.failed = true;
  } else if (converted == -std::numeric_limits<Real>::infinity()) {
    value = -std::numeric_limits<Real>::max();
    result.failed = true;
  } else {
    value = converted;
  }
  return result;
}

// A Source over characters in memory.
class MemoryText
{
public:
  MemoryText(const char* begin, const char* end) : at_(begin), end_(end) {}
  int peek() const { return at_ < end_ ? static_cast<unsigned char>(*at_) : -1; }
  void advance() { ++at_; }
  const char* position() const { return at_; }

private:
  const char* at_;
  const char* end_;
};

} // namespace atlasmind
