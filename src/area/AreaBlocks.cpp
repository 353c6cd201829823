#include "AreaBlocks.h"

#include "FormattedExtraction.h"
#include "usableCores.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace atlasmind {
namespace {

// Below kParallelFrom bytes one thread reads it all; above, one thread per
// core, at most kMostWorkers. The build may set these small (a fuzz target
// does, so that small files take the parallel path).
#ifdef ATLASMIND_AREA_PARALLEL_FROM
constexpr std::uint64_t kParallelFrom = ATLASMIND_AREA_PARALLEL_FROM;
#else
constexpr std::uint64_t kParallelFrom = std::uint64_t{1} << 20;
#endif
#ifdef ATLASMIND_AREA_WORKERS
constexpr std::size_t kMostWorkers = ATLASMIND_AREA_WORKERS;
#else
constexpr std::size_t kMostWorkers = 32;
#endif
// Areas per thread when the records are filled in.
#ifdef ATLASMIND_AREAS_PER_WORKER
constexpr CORBA::ULong kAreasPerWorker = ATLASMIND_AREAS_PER_WORKER;
#else
constexpr CORBA::ULong kAreasPerWorker = 4096;
#endif

// One word in 8 octets, as a signed 32-bit integer and as a double, each
// when formatted extraction of that type takes the word whole. A word that
// only a double takes is that double, which is finite; any other is a NaN,
// which no such double is, whose low bits say whether an integer takes it,
// which one, and whether it was written as a negative zero. The section's
// words are about a third of its bytes: at 8 octets each they cost a third
// of the fresh pages (and of the memory traffic) that a wider record did.
class Word
{
public:
  Word() = default; // left unset: every word is written before it is read
  static Word integer(std::int32_t value, bool negativeZero)
  {
    return Word(kInteger | (negativeZero ? kNegativeZero : 0) | static_cast<std::uint32_t>(value));
  }
  static Word real(double value)
  {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Word(bits);
  }
  static Word neither() { return Word(kNeither); }

  bool isInteger() const { return (bits_ & kTagMask) == kInteger; }
  std::int32_t integerValue() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits_)); }
  bool isReal() const { return isInteger() || (bits_ & kExponent) != kExponent; }
  // Exact for an integer: every 32-bit integer is a double.
  double realValue() const
  {
    if (isInteger()) return (bits_ & kNegativeZero) != 0 ? -0.0 : static_cast<double>(integerValue());
    double value = 0.0;
    std::memcpy(&value, &bits_, sizeof value);
    return value;
  }

private:
  explicit Word(std::uint64_t bits) : bits_(bits) {}
  static constexpr std::uint64_t kExponent = 0x7FF0000000000000u;
  static constexpr std::uint64_t kTagMask = 0xFFFF000000000000u;
  static constexpr std::uint64_t kNeither = 0x7FF9000000000000u;
  static constexpr std::uint64_t kInteger = 0x7FFA000000000000u;
  static constexpr std::uint64_t kNegativeZero = std::uint64_t{1} << 32;
  std::uint64_t bits_;
};
static_assert(sizeof(Word) == 8, "a word is one 64-bit pattern");

bool blank(const char* p)
{
  return isBlank(static_cast<unsigned char>(*p));
}

// [+-]digits, in range: what `>>` into a 32-bit integer takes whole.
bool readInteger(const char* p, const char* end, std::int32_t& value)
{
  const bool negative = *p == '-';
  if (negative || *p == '+') ++p;
  if (p == end) return false;
  while (p < end && *p == '0') ++p;
  if (end - p > 10) return false;
  std::int64_t magnitude = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    magnitude = magnitude * 10 + (*p - '0');
  }
  const std::int64_t v = negative ? -magnitude : magnitude;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// What `>>` into a double takes whole; the common forms by fast_float
// (correctly rounded, as the C library's conversion is), the rest by the
// exact rules.
bool readReal(const char* p, const char* end, double& value)
{
  const char* digits = p;
  const bool negative = *digits == '-';
  if (negative || *digits == '+') ++digits;
  if (digits == end || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
  double v = 0.0;
  const fast_float::from_chars_result r = fast_float::from_chars(digits, end, v);
  if (r.ec == std::errc() && r.ptr == end && std::isfinite(v)) {
    value = negative ? -v : v;
    return true;
  }
  MemoryText text(p, end);
  double exact = 0.0;
  const Extraction extraction = extractValue(text, exact);
  if (extraction.failed || text.position() != end) return false;
  value = exact;
  return true;
}

// Calls take(begin, end) for each word of text[from, to), where from and to
// fall on word borders.
template <class Take>
void eachWord(const char* text, std::size_t from, std::size_t to, const Take& take)
{
  const char* p = text + from;
  const char* const end = text + to;
  for (;;) {
    while (p < end && blank(p)) ++p;
    if (p == end) return;
    const char* const begin = p;
    while (p < end && !blank(p)) ++p;
    take(begin, p);
  }
}

Word readWord(const char* begin, const char* end)
{
  std::int32_t integer = 0;
  // "-0" reads as a negative zero when a double takes it.
  if (readInteger(begin, end, integer)) return Word::integer(integer, integer == 0 && *begin == '-');
  double real = 0.0;
  return readReal(begin, end, real) ? Word::real(real) : Word::neither();
}

// Pieces of work per thread: each thread takes the next piece when it is
// done with one, so that a thread the machine leaves waiting holds up only
// its piece, not a whole share.
constexpr std::size_t kPiecesPerWorker = 8;

// Runs job(k) for every k in [0, pieces) on up to `workers` threads, each
// taking the next k left; false when a job ran out of memory.
template <class Job>
bool inPieces(std::size_t workers, std::size_t pieces, const Job& job)
{
  std::atomic<bool> failed{false};
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k = next++; k < pieces; k = next++) {
      try {
        job(k);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t w = 1; w < std::min(workers, pieces); ++w) threads.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the pieces get done all the same.
  }
  run();
  for (std::thread& t : threads) t.join();
  return !failed;
}

// Pieces for `workers` threads: one alone, several each otherwise.
std::size_t piecesFor(std::size_t workers)
{
  return workers <= 1 ? 1 : workers * kPiecesPerWorker;
}

// The words of the section in order, read from `at` on.
class Words
{
public:
  Words(const Word* words, std::uint64_t count, std::uint64_t at = 0) : words_(words), count_(count), at_(at) {}
  std::uint64_t at() const { return at_; }
  std::uint64_t left() const { return count_ - at_; }
  bool integer(CORBA::Long& into)
  {
    if (at_ == count_ || !words_[at_].isInteger()) return false;
    into = words_[at_++].integerValue();
    return true;
  }
  bool real(CORBA::Double& into)
  {
    if (at_ == count_ || !words_[at_].isReal()) return false;
    into = words_[at_++].realValue();
    return true;
  }
  // A count of records of `wordsEach` words each that the words left can hold.
  bool count(CORBA::ULong& into, std::uint64_t wordsEach)
  {
    CORBA::Long n = 0;
    if (!integer(n) || n < 0 || static_cast<std::uint64_t>(n) * wordsEach > left()) return false;
    into = static_cast<CORBA::ULong>(n);
    return true;
  }
  void skip(std::uint64_t n) { at_ += n; }

private:
  const Word* words_;
  std::uint64_t count_;
  std::uint64_t at_;
};

bool readArea(Words& in, VORN::AreaInfo& area)
{
  CORBA::ULong vertices = 0, links = 0;
  if (!in.integer(area.id) || !in.integer(area.population) || !in.count(vertices, 2)) return false;
  area.vertexes.length(vertices);
  for (CORBA::ULong k = 0; k < vertices; ++k)
    if (!in.real(area.vertexes[k].x) || !in.real(area.vertexes[k].y)) return false;
  if (!in.count(links, 5)) return false;
  area.links.length(links);
  for (CORBA::ULong k = 0; k < links; ++k) {
    VORN::AreaLink& l = area.links[k];
    if (!in.integer(l.id) || !in.real(l.boder.p1.x) || !in.real(l.boder.p1.y) || !in.real(l.boder.p2.x) ||
        !in.real(l.boder.p2.y))
      return false;
  }
  return true;
}

// The word at which each area begins, and the end of the last: only the
// counts are read. False when a count is no count or the words run out.
bool findAreas(Words in, CORBA::ULong areas, std::vector<std::uint64_t>& areaAt)
{
  areaAt.resize(std::size_t{areas} + 1);
  for (CORBA::ULong i = 0; i < areas; ++i) {
    areaAt[i] = in.at();
    CORBA::ULong vertices = 0, links = 0;
    if (in.left() < 4) return false;
    in.skip(2); // id, population
    if (!in.count(vertices, 2)) return false;
    in.skip(2 * std::uint64_t{vertices});
    if (!in.count(links, 5)) return false;
    in.skip(5 * std::uint64_t{links});
  }
  areaAt[areas] = in.at();
  return true;
}

// Block borders moved forward to the next blank, so that no word is split.
std::vector<std::size_t> wordBorders(const char* text, std::size_t size, std::size_t blocks)
{
  std::vector<std::size_t> borders(blocks + 1, size);
  borders[0] = 0;
  for (std::size_t k = 1; k < blocks; ++k) {
    std::size_t at = std::max(borders[k - 1], size / blocks * k);
    while (at < size && !blank(text + at)) ++at;
    borders[k] = at;
  }
  return borders;
}

// The words of text[start, end of file), converted in parallel; false when
// the file could not be read whole or memory ran out.
bool readAllWords(const AreaFile& file, std::uint64_t start, std::unique_ptr<Word[]>& words, std::uint64_t& count)
{
  const std::size_t size = static_cast<std::size_t>(file.size() - start);
  std::unique_ptr<char[]> text(new char[size + 1]);
  std::size_t workers = std::min(usableCores(), kMostWorkers);
  if (size < kParallelFrom) workers = 1;
  const std::size_t pieces = piecesFor(workers);
  // Read in parallel too: from the page cache a copy is what costs.
  const std::size_t share = (size + pieces - 1) / pieces;
  std::vector<char> whole(pieces, 0);
  inPieces(workers, pieces, [&](std::size_t k) {
    const std::size_t from = std::min(size, k * share), n = std::min(size, from + share) - from;
    whole[k] = file.read(start + from, text.get() + from, n) == n;
  });
  if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return false; // a read error: the grammar says where
  text[size] = ' ';
  // Each piece counts its words, then converts them into their places.
  const std::vector<std::size_t> borders = wordBorders(text.get(), size, pieces);
  std::vector<std::uint64_t> before(pieces + 1, 0);
  inPieces(workers, pieces, [&](std::size_t k) {
    std::uint64_t n = 0;
    eachWord(text.get(), borders[k], borders[k + 1], [&n](const char*, const char*) { ++n; });
    before[k + 1] = n;
  });
  for (std::size_t k = 0; k < pieces; ++k) before[k + 1] += before[k];
  count = before[pieces];
  words.reset(new Word[count]);
  Word* const into = words.get();
  return inPieces(workers, pieces, [&](std::size_t k) {
    Word* at = into + before[k];
    eachWord(text.get(), borders[k], borders[k + 1], [&at](const char* b, const char* e) { *at++ = readWord(b, e); });
  });
}

// Areas [from, to) of the words, each beginning where areaAt says.
bool fillAreas(const Word* words, const std::vector<std::uint64_t>& areaAt, CORBA::ULong from, CORBA::ULong to,
               VORN::AreaInfo* areas)
{
  for (CORBA::ULong i = from; i < to; ++i) {
    Words in(words, areaAt[i + 1], areaAt[i]);
    if (!readArea(in, areas[i])) return false;
  }
  return true;
}

} // namespace

bool readAreasInBlocks(const AreaFile& file, std::uint64_t start, VORN::TimedAreaInfo& info)
{
  if (!file.seekable() || start > file.size()) return false;
  try {
    std::unique_ptr<Word[]> words;
    std::uint64_t count = 0;
    if (!readAllWords(file, start, words, count)) return false;
    Words in(words.get(), count);
    CORBA::ULong areas = 0;
    std::vector<std::uint64_t> areaAt;
    if (!in.count(areas, 4) || !findAreas(in, areas, areaAt)) return false;
    VORN::TimedAreaInfo read{};
    read.data.length(areas);
    // The records are known: they are filled in parallel, each checked.
    const std::size_t workers =
      std::max<std::size_t>(1, std::min<std::size_t>(std::min(usableCores(), kMostWorkers), areas / kAreasPerWorker));
    const std::size_t pieces = piecesFor(workers);
    const CORBA::ULong share = static_cast<CORBA::ULong>((areas + pieces - 1) / pieces);
    std::vector<char> whole(pieces, 0);
    VORN::AreaInfo* const into = read.data.get_buffer();
    if (!inPieces(workers, pieces,
                  [&](std::size_t k) {
                    const CORBA::ULong from = std::min<CORBA::ULong>(areas, static_cast<CORBA::ULong>(k * share));
                    whole[k] = fillAreas(words.get(), areaAt, from, std::min(areas, from + share), into);
                  }) ||
        std::find(whole.begin(), whole.end(), 0) != whole.end())
      return false;
    // The areas change hands by their buffer.
    info = VORN::TimedAreaInfo();
    const CORBA::ULong maximum = read.data.maximum(), length = read.data.length();
    info.data.replace(maximum, length, read.data.get_buffer(true), true);
    return true;
  } catch (const std::bad_alloc&) {
    return false; // the grammar reads with less memory at a time
  }
}

} // namespace atlasmind
