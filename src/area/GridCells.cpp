#include "GridCells.h"

#include "FormattedExtraction.h"
#include "cellByte.h"
#include "usableCores.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace atlasmind {
namespace {

// A block is the unit of work. All blocks are counted first, in parallel, so
// that each block's first cell index is known before any block is parsed and
// no thread ever waits for another's count. kReach is how far past its end a
// block reads to finish the word that begins in it; a longer word is left to
// the one-by-one reading.
// Below kParallelFrom bytes of text one thread does it all; above, one thread
// per core, at most kMostWorkers. The build may set these small (a fuzz
// target does, so that small files cross blocks, run past a block's reach and
// are read in parallel, by a few threads as each load starts them anew).
#ifdef ATLASMIND_GRID_BLOCK
constexpr std::size_t kBlock = ATLASMIND_GRID_BLOCK;
constexpr std::size_t kReach = ATLASMIND_GRID_REACH;
constexpr std::uint64_t kParallelFrom = ATLASMIND_GRID_PARALLEL_FROM;
constexpr std::size_t kMostWorkers = ATLASMIND_GRID_WORKERS;
#else
constexpr std::size_t kBlock = std::size_t{1} << 18;
constexpr std::size_t kReach = 4096;
constexpr std::uint64_t kParallelFrom = std::uint64_t{1} << 20;
constexpr std::size_t kMostWorkers = ~std::size_t{0};
#endif
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// Bit i of the result is set when p[i] is blank, for i in [0, 64).
std::uint64_t blankMask64(const unsigned char* p)
{
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  for (int j = 0; j < 4; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    const __m128i fromTab = _mm_sub_epi8(v, tab); // \t .. \r become 0 .. 4
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), control);
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(blank))) << (16 * j);
  }
#else
  for (int i = 0; i < 64; ++i)
    if (isBlank(p[i])) mask |= std::uint64_t{1} << i;
#endif
  return mask;
}

// Bit i is set where a word begins in a run of 64 bytes with the given blank
// mask: p[i] is not blank and p[i-1] is (for i = 0: blankBefore).
inline std::uint64_t wordStarts(std::uint64_t blank, bool blankBefore)
{
  return ~blank & ((blank << 1) | (blankBefore ? 1u : 0u));
}

// Number of i in [0, n) where a word begins: p[i] is not blank, and p[i-1]
// is (for i = 0: blankBefore).
std::uint64_t countWordStarts(const unsigned char* p, std::size_t n, bool blankBefore)
{
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const std::uint64_t blank = blankMask64(p + i);
    count += static_cast<std::uint64_t>(__builtin_popcountll(wordStarts(blank, blankBefore)));
    blankBefore = (blank >> 63) != 0;
  }
  for (; i < n; ++i) {
    const bool blank = isBlank(p[i]);
    if (!blank && blankBefore) ++count;
    blankBefore = blank;
  }
  return count;
}

// The cell bytes of the words met so far, keyed by the word's bytes and the
// blank that ends it, for words of at most 7 bytes. A grid repeats a few
// short words over and over ("0", "1", "-1", "0.5"); a word found here costs
// one 8-byte load and one probe instead of a conversion. Only words read
// whole as one float are kept, so a word found here is one that would read
// the same again: what a key holds depends on its bytes alone.
class WordCache
{
public:
  WordCache() : entries_(new Entry[kEntries]) {}

  // The cell byte of the word at p, when it is kept; p + 8 must not pass the
  // data's end.
  bool find(const char* p, CORBA::Octet& byte) const
  {
    std::uint64_t key = 0;
    if (!keyAt(p, key)) return false;
    const Entry& e = entries_[slot(key)];
    if (e.key != key) return false;
    byte = e.byte;
    return true;
  }

  // Keeps the byte of the word at p, read whole up to wordEnd, when the word
  // is short enough and ends at a blank within the 8 bytes from p.
  void keep(const char* p, const char* wordEnd, CORBA::Octet byte)
  {
    std::uint64_t key = 0;
    if (!keyAt(p, key)) return;
    const std::size_t length = wordEnd - p;
    if (length > 7 || !isBlank(static_cast<unsigned char>(p[length]))) return;
    if ((key >> (8 * length)) != static_cast<unsigned char>(p[length])) return; // the word ends elsewhere
    Entry& e = entries_[slot(key)];
    e.key = key;
    e.byte = byte;
  }

private:
  static constexpr std::size_t kEntries = 4096;
  static constexpr unsigned kSlotBits = 12;
  // No key has a byte of 0xFF where its word ends, nor anything after it.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  struct Entry
  {
    std::uint64_t key = kEmpty;
    CORBA::Octet byte = 0;
  };

  // The key of the word at p: its bytes up to and with the first byte below
  // '!' (a blank, if the word is one to keep), the bytes after it cleared.
  static bool keyAt(const char* p, std::uint64_t& key)
  {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    // The lowest flagged byte is exactly the first byte below '!'.
    const std::uint64_t below = (w - ones * '!') & ~w & (ones * 0x80);
    if (below == 0) return false;
    key = w & (below ^ (below - 1));
    return true;
#else
    (void)p;
    (void)key;
    return false;
#endif
  }

  static std::size_t slot(std::uint64_t key)
  {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }

  std::unique_ptr<Entry[]> entries_;
};

inline bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Reads the word at p as formatted extraction would read one float there.
// True, with the value and the word's end, when that extraction succeeds and
// takes the word whole; data ends at dataEnd, which is the end of the file
// when fileEnds.
bool readWholeWord(const char* p, const char* dataEnd, bool fileEnds, float& value, const char*& wordEnd)
{
  const char* digits = p;
  const bool negative = *digits == '-';
  if (negative || *digits == '+') ++digits;
  if (digits < dataEnd && (isDigit(*digits) || *digits == '.')) {
    float v = 0.0f;
    const fast_float::from_chars_result r = fast_float::from_chars(digits, dataEnd, v);
    if (r.ec == std::errc() && !std::isinf(v) &&
        (r.ptr < dataEnd ? isBlank(static_cast<unsigned char>(*r.ptr)) : fileEnds)) {
      value = negative ? -v : v;
      wordEnd = r.ptr;
      return true;
    }
  } else {
    // Formatted extraction of a float stops at once: nothing to take whole.
    return false;
  }
  // Out of range, partly taken, or malformed: the exact rules decide.
  const char* end = p;
  while (end < dataEnd && !isBlank(static_cast<unsigned char>(*end))) ++end;
  if (end == dataEnd && !fileEnds) return false;
  MemoryText text(p, end);
  float exact = 0.0f;
  const Extraction extraction = extractValue(text, exact);
  if (extraction.failed || text.position() != end) return false;
  value = exact;
  wordEnd = end;
  return true;
}

class ParallelGridRead
{
public:
  ParallelGridRead(const AreaFile& file, std::uint64_t start, CORBA::ULong limit, CORBA::Octet* cells)
    : file_(file),
      start_(start),
      end_(file.size()),
      limit_(limit),
      cells_(cells),
      blocks_(static_cast<std::size_t>((end_ - start_ + kBlock - 1) / kBlock)),
      wordsBefore_(blocks_, 0)
  {
  }

  GridCellsRead run()
  {
    std::size_t workers = std::min<std::size_t>(usableCores(), kMostWorkers);
    if (end_ - start_ < kParallelFrom) workers = 1;
    workers = std::min(workers, blocks_);
    std::vector<Worker> crew(workers);
    inParallel(crew, &ParallelGridRead::count);
    if (!readFailed_) {
      for (std::size_t k = 1; k < blocks_; ++k) wordsBefore_[k] += wordsBefore_[k - 1];
      next_.store(0);
      inParallel(crew, &ParallelGridRead::parse);
    }

    GridCellsRead result;
    if (readFailed_) {
      result.resume = start_; // read it all one by one: it sees what a stream sees
    } else if (firstIrregular_ < limit_) {
      result.stored = static_cast<CORBA::ULong>(firstIrregular_);
      result.resume = irregularOffset_;
    } else if (lastSeen_) {
      result.stored = limit_;
      result.resume = lastEnd_;
    } else {
      // Every block was read and all words were cells: the file ends first.
      result.stored = static_cast<CORBA::ULong>(wordsBefore_[blocks_ - 1]);
      result.resume = end_;
    }
    return result;
  }

private:
  // What one thread reads with: a block's text with its reach, then room for
  // the last 64-byte step of the word search to run past the block's end
  // (zeroed, so that the bytes it looks at are always defined).
  struct Worker
  {
    std::unique_ptr<char[]> buffer{new char[kBlock + 1 + kReach + 64]()};
    WordCache words;
  };
  using Phase = void (ParallelGridRead::*)(std::size_t, Worker&);

  // Runs `phase` on every block, on up to one thread per worker.
  void inParallel(std::vector<Worker>& crew, Phase phase)
  {
    std::vector<std::thread> threads;
    try {
      for (std::size_t w = 1; w < crew.size(); ++w)
        threads.emplace_back([this, &crew, w, phase] { work(crew[w], phase); });
    } catch (const std::system_error&) {
      // Fewer threads than cores: the blocks get done all the same.
    }
    work(crew[0], phase);
    for (std::thread& t : threads) t.join();
  }

  void work(Worker& worker, Phase phase)
  {
    for (;;) {
      if (stop_.load(std::memory_order_acquire)) return;
      const std::size_t k = next_.fetch_add(1);
      if (k >= blocks_) return;
      try {
        (this->*phase)(k, worker);
      } catch (...) {
        // Only the exact reading of an odd word allocates; the one-by-one
        // reading takes over.
        failed();
      }
    }
  }

  void failed()
  {
    std::lock_guard<std::mutex> guard(resultLock_);
    readFailed_ = true;
    stop_.store(true, std::memory_order_release);
  }

  // The words that begin in block k (its own slot of wordsBefore_ until the
  // prefix sum makes it the index after the block).
  void count(std::size_t k, Worker& worker)
  {
    char* const buffer = worker.buffer.get();
    const std::uint64_t s = start_ + std::uint64_t{k} * kBlock;
    const std::uint64_t e = std::min<std::uint64_t>(s + kBlock, end_);
    const std::uint64_t from = k == 0 ? s : s - 1; // the byte before tells whether a word begins at s
    const std::size_t wanted = static_cast<std::size_t>(e - from);
    if (file_.read(from, buffer, wanted) != wanted) return failed();
    wordsBefore_[k] =
      countWordStarts(reinterpret_cast<const unsigned char*>(buffer + (s - from)), static_cast<std::size_t>(e - s),
                      k == 0 || isBlank(static_cast<unsigned char>(buffer[0])));
  }

  void parse(std::size_t k, Worker& worker)
  {
    char* const buffer = worker.buffer.get();
    const std::uint64_t first = k == 0 ? 0 : wordsBefore_[k - 1];
    if (first >= limit_) {
      stop_.store(true, std::memory_order_release);
      return;
    }
    if (irregularBefore(first)) return;

    const std::uint64_t s = start_ + std::uint64_t{k} * kBlock;
    const std::uint64_t e = std::min<std::uint64_t>(s + kBlock, end_);
    const std::uint64_t from = k == 0 ? s : s - 1;
    const std::uint64_t to = std::min<std::uint64_t>(e + kReach, end_);
    const std::size_t wanted = static_cast<std::size_t>(to - from);
    if (file_.read(from, buffer, wanted) != wanted) return failed();
    const char* const blockBegin = buffer + (s - from);
    const char* const blockEnd = buffer + (e - from);

    const char* const dataEnd = buffer + wanted;
    const bool fileEnds = to == end_;
    std::uint64_t index = first;
    // A word running in from the previous block is that block's: only words
    // that begin in this block, after a blank, are read here.
    bool blankBefore = k == 0 || isBlank(static_cast<unsigned char>(buffer[0]));
    for (const char* step = blockBegin; step < blockEnd; step += 64) {
      const std::uint64_t blank = blankMask64(reinterpret_cast<const unsigned char*>(step));
      std::uint64_t starts = wordStarts(blank, blankBefore);
      blankBefore = (blank >> 63) != 0;
      const std::size_t left = static_cast<std::size_t>(blockEnd - step);
      if (left < 64) starts &= (std::uint64_t{1} << left) - 1;
      for (; starts != 0; starts &= starts - 1) {
        if (index >= limit_) return;
        const char* const p = step + __builtin_ctzll(starts);
        CORBA::Octet byte = 0;
        const bool last = index + 1 == limit_;
        if (last || p + 8 > dataEnd || !worker.words.find(p, byte)) {
          float value = 0.0f;
          const char* wordEnd = p;
          if (!readWholeWord(p, dataEnd, fileEnds, value, wordEnd)) {
            irregular(index, from + static_cast<std::uint64_t>(p - buffer));
            return;
          }
          byte = cellByte(value);
          if (p + 8 <= dataEnd) worker.words.keep(p, wordEnd, byte);
          if (last) {
            std::lock_guard<std::mutex> guard(resultLock_);
            lastSeen_ = true;
            lastEnd_ = from + static_cast<std::uint64_t>(wordEnd - buffer);
          }
        }
        cells_[index++] = byte;
      }
    }
  }

  bool irregularBefore(std::uint64_t index)
  {
    std::lock_guard<std::mutex> guard(resultLock_);
    return firstIrregular_ < index;
  }

  void irregular(std::uint64_t index, std::uint64_t offset)
  {
    std::lock_guard<std::mutex> guard(resultLock_);
    if (index < firstIrregular_) {
      firstIrregular_ = index;
      irregularOffset_ = offset;
    }
    stop_.store(true, std::memory_order_release);
  }

  const AreaFile& file_;
  const std::uint64_t start_;
  const std::uint64_t end_;
  const CORBA::ULong limit_;
  CORBA::Octet* const cells_;
  const std::size_t blocks_;
  // Index of the first word after block k, once the counts are summed.
  std::vector<std::uint64_t> wordsBefore_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};

  std::mutex resultLock_;
  bool readFailed_ = false;
  std::uint64_t firstIrregular_ = kNone;
  std::uint64_t irregularOffset_ = 0;
  bool lastSeen_ = false;
  std::uint64_t lastEnd_ = 0;
};

} // namespace

GridCellsRead readGridCells(const AreaFile& file, std::uint64_t start, CORBA::ULong count, CORBA::Octet* cells,
                            CORBA::ULong capacity)
{
  const CORBA::ULong limit = std::min(count, capacity);
  if (limit == 0 || !file.seekable() || start >= file.size()) {
    GridCellsRead none;
    none.resume = start;
    return none;
  }
  return ParallelGridRead(file, start, limit, cells).run();
}

} // namespace atlasmind
