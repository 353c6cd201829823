#include "GridCells.h"

#include "FormattedExtraction.h"
#include "cellByte.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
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
constexpr std::uint64_t kParallelFrom = std::uint64_t{4} << 20;
constexpr std::size_t kMostWorkers = ~std::size_t{0};
#endif
constexpr std::uint64_t kNone = ~std::uint64_t{0};

// Number of i in [0, n) where a word begins: p[i] is not blank, and p[i-1]
// is (for i = 0: blankBefore).
std::uint64_t countWordStarts(const unsigned char* p, std::size_t n, bool blankBefore)
{
  std::uint64_t count = 0;
  unsigned carry = blankBefore ? 1u : 0u;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i fromTab = _mm_sub_epi8(v, tab); // \t .. \r become 0 .. 4
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, space), control);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
    const unsigned starts = ~mask & ((mask << 1) | carry) & 0xFFFFu;
    count += static_cast<std::uint64_t>(__builtin_popcount(starts));
    carry = mask >> 15;
  }
#endif
  for (; i < n; ++i) {
    const bool blank = isBlank(p[i]);
    if (!blank && carry) ++count;
    carry = blank ? 1u : 0u;
  }
  return count;
}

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
    if (r.ec == std::errc() && !std::isinf(v) && (r.ptr < dataEnd ? isBlank(static_cast<unsigned char>(*r.ptr)) : fileEnds)) {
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
      : file_(file), start_(start), end_(file.size()), limit_(limit), cells_(cells),
        blocks_(static_cast<std::size_t>((end_ - start_ + kBlock - 1) / kBlock)), wordsBefore_(blocks_, 0)
  {
  }

  GridCellsRead run()
  {
    std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMostWorkers);
    if (end_ - start_ < kParallelFrom) workers = 1;
    workers = std::min(workers, blocks_);
    std::vector<std::unique_ptr<char[]>> buffers;
    for (std::size_t w = 0; w < workers; ++w) buffers.emplace_back(new char[kBlock + 1 + kReach]);
    inParallel(buffers, &ParallelGridRead::count);
    if (!readFailed_) {
      for (std::size_t k = 1; k < blocks_; ++k) wordsBefore_[k] += wordsBefore_[k - 1];
      next_.store(0);
      inParallel(buffers, &ParallelGridRead::parse);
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
  using Phase = void (ParallelGridRead::*)(std::size_t, char*);

  // Runs `phase` on every block, on up to one thread per buffer.
  void inParallel(std::vector<std::unique_ptr<char[]>>& buffers, Phase phase)
  {
    std::vector<std::thread> threads;
    try {
      for (std::size_t w = 1; w < buffers.size(); ++w)
        threads.emplace_back([this, &buffers, w, phase] { work(buffers[w].get(), phase); });
    } catch (const std::system_error&) {
      // Fewer threads than cores: the blocks get done all the same.
    }
    work(buffers[0].get(), phase);
    for (std::thread& t : threads) t.join();
  }

  void work(char* buffer, Phase phase)
  {
    for (;;) {
      if (stop_.load(std::memory_order_acquire)) return;
      const std::size_t k = next_.fetch_add(1);
      if (k >= blocks_) return;
      try {
        (this->*phase)(k, buffer);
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
  void count(std::size_t k, char* buffer)
  {
    const std::uint64_t s = start_ + std::uint64_t{k} * kBlock;
    const std::uint64_t e = std::min<std::uint64_t>(s + kBlock, end_);
    const std::uint64_t from = k == 0 ? s : s - 1; // the byte before tells whether a word begins at s
    const std::size_t wanted = static_cast<std::size_t>(e - from);
    if (file_.read(from, buffer, wanted) != wanted) return failed();
    wordsBefore_[k] = countWordStarts(reinterpret_cast<const unsigned char*>(buffer + (s - from)),
                                      static_cast<std::size_t>(e - s),
                                      k == 0 || isBlank(static_cast<unsigned char>(buffer[0])));
  }

  void parse(std::size_t k, char* buffer)
  {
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

    const char* p = blockBegin;
    // A word running in from the previous block is that block's.
    if (k > 0 && !isBlank(static_cast<unsigned char>(buffer[0])))
      while (p < blockEnd && !isBlank(static_cast<unsigned char>(*p))) ++p;
    const char* const dataEnd = buffer + wanted;
    const bool fileEnds = to == end_;
    std::uint64_t index = first;
    for (;;) {
      while (p < blockEnd && isBlank(static_cast<unsigned char>(*p))) ++p;
      if (p >= blockEnd || index >= limit_) break;
      float value = 0.0f;
      const char* wordEnd = p;
      if (!readWholeWord(p, dataEnd, fileEnds, value, wordEnd)) {
        irregular(index, from + static_cast<std::uint64_t>(p - buffer));
        return;
      }
      cells_[index] = cellByte(value);
      if (index + 1 == limit_) {
        std::lock_guard<std::mutex> guard(resultLock_);
        lastSeen_ = true;
        lastEnd_ = from + static_cast<std::uint64_t>(wordEnd - buffer);
      }
      ++index;
      p = wordEnd;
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
