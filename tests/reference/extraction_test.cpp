// Formatted extraction without a stream, checked against `stream >> value`
// itself: for every type the loader reads, the same value (bit for bit), the
// same failure, the same end-of-input flag and the same place where reading
// stops, for a table of awkward texts and for random ones.
#include <FormattedExtraction.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs each text through a standard input stream and through the extraction code, and requires the
// same list of outcomes from both. An outcome holds the value's bytes in hex, the failure and end
// flags and the offset where reading stopped. Two readers, one for each side, produce up to two
// outcomes per text, and a shared helper repeats the comparison for five number types. The texts
// come from a fixed table and from generators with fixed seeds.
template <class T>
std::string bits(T value)
{
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  std::string hex;
  for (unsigned char b : raw) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

struct Outcome
{
  // Bytes in memory order and not the number, so that 0 and -0 differ and a NaN can equal itself.
  std::string value;
  bool failed;
  bool endOfInput;
  std::size_t position;
  bool operator==(const Outcome& o) const
  {
    return value == o.value && failed == o.failed && endOfInput == o.endOfInput && position == o.position;
  }
};

// Lets the test framework print both sides of a mismatch in readable form.
std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
  return out << "{value " << o.value << ", failed " << o.failed << ", eof " << o.endOfInput << ", at " << o.position
             << "}";
}

// Two extractions in a row, so that what the first leaves (its stopping
// place, a reached end) shows in the second.
template <class T>
std::vector<Outcome> byStream(const std::string& text)
{
  std::istringstream in(text);
  // Keeps the decimal point and digit grouping independent of the program's global locale.
  in.imbue(std::locale::classic());
  std::vector<Outcome> out;
  for (int i = 0; i < 2; ++i) {
    T value{};
    in >> value;
    // Both flags are saved before clear() wipes them. The clear is needed because tellg returns -1
    // on a failed stream.
    const bool failed = in.fail(), eof = in.eof();
    in.clear();
    const std::streamoff at = in.tellg();
    // If no position is available, the end of the text stands in for it.
    out.push_back({bits(value), failed, eof, static_cast<std::size_t>(at < 0 ? text.size() : at)});
    // A failure ends the list, so "abc" yields one outcome. "12 34" yields 12 at offset 2, then 34
    // at offset 5 with the end flag set. "12" yields 12 at offset 2, then a failed read at the
    // same place.
    if (failed) break;
    // A stream that reached the end stays there: the next read fails at once.
    if (eof) in.setstate(std::ios::eofbit);
  }
  return out;
}

template <class T>
std::vector<Outcome> byExtraction(const std::string& text)
{
  // The range is given by two pointers, so a NUL inside the text does not end it. The text must
  // outlive this object.
  atlasmind::MemoryText in(text.data(), text.data() + text.size());
  std::vector<Outcome> out;
  // Plays the part of the stream's lasting end flag: once a read has touched the end, the next one
  // is recorded as failed without calling extractValue, and its value stays zero.
  bool ended = false;
  for (int i = 0; i < 2; ++i) {
    T value{};
    atlasmind::Extraction e;
    if (ended) {
      e.failed = e.endOfInput = true;
    } else {
      e = atlasmind::extractValue(in, value);
    }
    out.push_back({bits(value), e.failed, e.endOfInput, static_cast<std::size_t>(in.position() - text.data())});
    if (e.failed) break;
    ended = e.endOfInput;
  }
  return out;
}

template <class T>
void expectSame(const std::string& text)
{
  EXPECT_EQ(byExtraction<T>(text), byStream<T>(text)) << "text \"" << text << "\"";
}

// One text tests different stopping places: in "1.5.5" the integer types stop at offset 1, while
// the floating ones go on past the first dot.
void expectSameForAllTypes(const std::string& text)
{
  expectSame<std::uint32_t>(text);
  expectSame<std::int32_t>(text);
  expectSame<std::int64_t>(text); // the tool's check reads integers this wide
  expectSame<float>(text);
  expectSame<double>(text);
}

// Many entries sit in pairs on either side of a limit. 2147483647 fits a signed 32-bit integer and
// 2147483648 does not. The two texts near 2.47e-324 lie just above and just below half the
// smallest double, so one rounds up to it and the other down to zero.
const char* const awkward[] = {
  "",
  " ",
  "\t\n\v\f\r ",
  "0",
  "-0",
  "+0",
  "00012",
  "12",
  "-12",
  "+12",
  "12 34",
  "12\n",
  "  7  ",
  "0x1A",
  "0X1a",
  "0x",
  "1e5",
  "1E5",
  "1e+5",
  "1e-5",
  "1e",
  "1e+",
  "1e-",
  "1E+x",
  "1.",
  ".5",
  ".",
  "-.",
  "+.5",
  "-.e5",
  ".e5",
  "--1",
  "+-1",
  "-+1",
  "-",
  "+",
  "- 1",
  "inf",
  "-inf",
  "INF",
  "nan",
  "-nan",
  "NaN",
  "infinity",
  "0x1p3",
  "0x1.8p1",
  "1.5.5",
  "1..5",
  "1e5e5",
  "1e5.5",
  "5.e3",
  "1,5",
  "1_000",
  "12abc",
  "abc",
  "e5",
  "E",
  "4294967295",
  "4294967296",
  "-4294967295",
  "-4294967296",
  "-1",
  "2147483647",
  "2147483648",
  "-2147483648",
  "-2147483649",
  "9223372036854775807",
  "9223372036854775808",
  "-9223372036854775808",
  "-9223372036854775809",
  "99999999999999999999999999",
  "-99999999999999999999999999",
  "3.4028235e38",
  "3.4028236e38",
  "3.40282356779733661637539395458142568448e38",
  "-3.4028236e38",
  "1e39",
  "1e-38",
  "1e-45",
  "7e-46",
  "1.4e-45",
  "1e-50",
  "-1e-50",
  "1.0000001",
  "0.7",
  "0.29",
  "0.01",
  "1e308",
  "1.7976931348623157e308",
  "1.8e308",
  "-1e309",
  "2.4703282292062328e-324",
  "2.4703282292062327e-324",
  "1e-400",
  "0.1000000000000000055511151231257827021181583404541015625",
  "0.10000000149011611938476562500000000001",
  "1e99999999999999999999",
  "0e99999999999",
  "0.0000000000000000000000000000000000000000000000001e49",
  "\xd9\xa3",
  "1\xc2\xa0"
  "2",
  "\x01",
  "7\x00"
  "8",
  "１",
};

TEST(referenceExtraction, AwkwardTextsReadAsTheStreamReadsThem)
{
  for (const char* text : awkward) expectSameForAllTypes(text);
  // Embedded NUL characters are text like any other.
  expectSameForAllTypes(std::string("7\0"
                                    "8",
                                    3));
  // The explicit length of 2 keeps the leading NUL and the digit; built from the pointer alone,
  // the string would be empty.
  expectSameForAllTypes(std::string("\0"
                                    "1",
                                    2));
}

TEST(referenceExtraction, LongDigitRunsAndLongZeroRunsRoundAsTheStreamRounds)
{
  // A fixed seed gives the same generator sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) {
    std::string text = i % 3 == 0 ? "0." : i % 3 == 1 ? "" : "-";
    // Between 1 and 800 digits, far beyond the 17 that identify a double, so rounding must take
    // distant digits into account.
    const int digits = 1 + static_cast<int>(random() % 800);
    // In odd rounds the first half of the digits are zeros: with 10 digits, the first 5. Even
    // rounds use random digits throughout.
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + (d < digits / 2 && i % 2 ? 0 : random() % 10));
    if (i % 4 == 0) text += "e-" + std::to_string(random() % 400);
    expectSameForAllTypes(text);
  }
}

TEST(referenceExtraction, RandomTextsReadAsTheStreamReadsThem)
{
  // Repeated characters are drawn more often, which favours digits and signs and so gives more
  // texts that start out as numbers.
  const std::string alphabet = "0123456789000111..eE+-+-xXinfa \t\n";
  std::mt19937 random(2024);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // Lengths run from 0 to 13, so empty texts occur too.
    const int length = static_cast<int>(random() % 14);
    for (int c = 0; c < length; ++c) text += alphabet[random() % alphabet.size()];
    expectSameForAllTypes(text);
  }
}

TEST(referenceExtraction, RandomNumbersReadAsTheStreamReadsThem)
{
  std::mt19937_64 random(99);
  for (int i = 0; i < 20000; ++i) {
    std::ostringstream text;
    switch (i % 4) {
    // The divisor is between 1 and 1,000,000, so it is never zero or -1 and the division cannot
    // overflow. It also spreads the results over many magnitudes.
    case 0: text << static_cast<std::int64_t>(random()) / static_cast<std::int64_t>(1 + random() % 1000000); break;
    case 1:
      text.precision(static_cast<int>(random() % 20));
      // The power of two runs from -200 to 99, so some values lie outside the range of float while
      // all stay within that of double.
      text << std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 300) - 200);
      break;
    case 2:
      // Nine significant digits are enough to identify any float.
      text.precision(9);
      text << static_cast<float>(random() % 1000) / 999.0f;
      break;
    default:
      // Hexadecimal floating text, such as 0x1.8p+1 for 3, checks that both readers treat the x
      // and the p alike.
      text << std::hexfloat << std::ldexp(static_cast<double>(random() % 1000), -static_cast<int>(random() % 60));
      break;
    }
    expectSameForAllTypes(text.str());
  }
}

} // namespace
