/*
 * Places a requested rectangle on the stored grid map and delivers its cells as bytes, as floats
 * or straight into a CORBA stream. placeWindow turns a position into stored offsets through
 * windowOffset, and the resulting WindowPlacement goes with the map into the run walk of the
 * header. That walk decides which cells lie on the map; the code here only copies, converts or
 * forwards the runs it is given. A cell without a stored byte becomes 255 in byte windows and -1
 * in float windows.
 */
#include "MapWindow.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace atlasmind {

std::optional<CORBA::ULong> windowCellCount(CORBA::ULong width, CORBA::ULong height)
{
  // Two 32-bit factors cannot overflow 64 bits; checked all the same so that
  // a change of the factor types cannot silently wrap.
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height}, &cells)) return std::nullopt;
  // A 65536 x 65536 window has 2^32 cells, one more than a 32-bit sequence length can hold, and
  // gives nothing.
  if (cells > std::numeric_limits<CORBA::ULong>::max()) return std::nullopt;
  return static_cast<CORBA::ULong>(cells);
}

std::optional<std::int32_t> windowOffset(double position, double origin, double scale)
{
  const double quotient = (position - origin) / scale;
  // Both bounds are exact doubles; NaN fails both comparisons.
  if (!(quotient > -2147483649.0 && quotient < 2147483648.0)) return std::nullopt;
  // The cast drops the fraction: position 2, origin 3 and scale 0.4 give -2.5 and so offset -2.
  // The range test has to come first, because converting a double that does not fit is undefined
  // behaviour.
  return static_cast<std::int32_t>(quotient);
}

WindowPlacement placeWindow(const RTC::OGMapConfig& stored, double x, double y, CORBA::ULong width, CORBA::ULong height)
{
  WindowPlacement window;
  window.column = windowOffset(x, stored.origin.position.x, stored.xScale);
  window.row = windowOffset(y, stored.origin.position.y, stored.yScale);
  window.width = width;
  window.height = height;
  return window;
}

std::optional<std::uint64_t> wholeRowsStart(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window)
{
  // A negative row must be refused here, before the cast to unsigned below would turn it into a
  // huge one.
  if (!window.column || !window.row || *window.column != 0 || *window.row < 0) return std::nullopt;
  if (window.width == 0 || window.height == 0 || window.width != map.mapconfig.width) return std::nullopt;
  const std::uint64_t endRow = static_cast<std::uint64_t>(*window.row) + window.height;
  if (endRow > map.mapconfig.height) return std::nullopt;
  // Below 2^32 * 2^32: no overflow.
  if (endRow * window.width > map.cells.length()) return std::nullopt;
  // Row 2 on a map 100 cells wide gives index 200; with a height of 3, endRow is 5 and at least
  // 500 cells have to be stored.
  return static_cast<std::uint64_t>(*window.row) * window.width;
}

void fillByteWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, CORBA::Octet* out,
                    std::int64_t rowFrom, std::int64_t rowTo)
{
  fillWindowRuns(
    map, window, out, CORBA::Octet(255),
    [](const CORBA::Octet* from, CORBA::Octet* to, std::size_t n) { std::memcpy(to, from, n); }, rowFrom, rowTo);
}

void fillFloatWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, CORBA::Float* out,
                     std::int64_t rowFrom, std::int64_t rowTo)
{
  // floatCell of every byte, worked out once: the same values, looked up.
  static const std::array<CORBA::Float, 256> table = [] {
    std::array<CORBA::Float, 256> values{};
    for (unsigned b = 0; b < 256; ++b) values[b] = floatCell(static_cast<CORBA::Octet>(b));
    return values;
  }();
  fillWindowRuns(
    map, window, out, CORBA::Float(-1.0f),
    [](const CORBA::Octet* from, CORBA::Float* to, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) to[i] = table[from[i]];
    },
    rowFrom, rowTo);
}

} // namespace atlasmind

namespace atlasmind {
namespace {

// Cells gathered for the stream, handed over a chunk at a time; the ORB
// takes at most an int's worth of octets per call.
class GatheredCells
{
public:
  GatheredCells(cdrStream& out, std::size_t chunkBytes)
    : out_(out),
      chunk_(new CORBA::Octet[std::max<std::size_t>(1, chunkBytes)]),
      room_(std::max<std::size_t>(1, chunkBytes))
  {
  }
  void markers(std::uint64_t n)
  {
    while (n > 0) {
      // The free room is at least 1 here, since room_ is never 0 and a full chunk is flushed at
      // once; otherwise take could be 0 and the loop would not end.
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, room_ - used_));
      std::memset(chunk_.get() + used_, 255, take);
      used_ += take;
      n -= take;
      if (used_ == room_) flush();
    }
  }
  void gather(const CORBA::Octet* from, std::size_t n)
  {
    while (n > 0) {
      const std::size_t take = std::min(n, room_ - used_);
      std::memcpy(chunk_.get() + used_, from, take);
      used_ += take;
      from += take;
      n -= take;
      if (used_ == room_) flush();
    }
  }
  void direct(const CORBA::Octet* from, std::size_t n)
  {
    // Bytes gathered earlier come before this run in the window, so they have to reach the stream
    // first.
    flush();
    constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
    for (; n > 0;) {
      const std::size_t take = std::min(n, kMostPerCall);
      out_.put_octet_array(from, static_cast<int>(take));
      from += take;
      n -= take;
    }
  }
  void flush()
  {
    if (used_ > 0) out_.put_octet_array(chunk_.get(), static_cast<int>(used_));
    used_ = 0;
  }

private:
  cdrStream& out_;
  std::unique_ptr<CORBA::Octet[]> chunk_;
  std::size_t room_;
  std::size_t used_ = 0;
};

} // namespace

void streamByteWindow(const ZADU::TimedAbsoluteOGMapData& map, const WindowPlacement& window, cdrStream& out,
                      std::size_t chunkBytes, std::size_t directFrom)
{
  const std::optional<CORBA::ULong> cells = windowCellCount(window.width, window.height);
  // Thrown before anything is written, so the stream is not left with half a sequence.
  if (!cells) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
  *cells >>= out;
  if (*cells == 0) return;
  // No larger than the window: a small one needs no large buffer.
  GatheredCells gathered(out, std::min<std::size_t>(chunkBytes, *cells));
  forEachWindowRun(
    map, window, [&](std::uint64_t n) { gathered.markers(n); },
    [&](const CORBA::Octet* from, std::size_t n) {
      if (n >= directFrom)
        gathered.direct(from, n);
      else
        gathered.gather(from, n);
    });
  // GatheredCells has no flushing destructor: without this call the last, partly filled chunk
  // would be missing although the length already counted it.
  gathered.flush();
}

} // namespace atlasmind
