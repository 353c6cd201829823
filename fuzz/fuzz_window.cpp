// Fuzz target of the map window arithmetic: stored maps of any shape (also
// huge sizes with few cells, or fewer or more cells than width x height),
// scales and origins of any bits (NaN, infinities, denormals, huge values),
// and requests of any corner and size. windowCellCount and windowOffset are
// checked against plain forms worked out here, placeWindow against
// windowOffset, and the byte and float fills against the cell-by-cell
// reference window. The stored cells and the windows are allocated at their
// exact sizes, so that a read or write outside them is caught.
#include <MapWindow.h>
#include <ReferenceServices.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Windows and stored maps stay this small, so that an input runs quickly.
constexpr std::uint64_t kMaxWindowCells = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxStoredCells = std::uint64_t{1} << 16;

[[noreturn]] void fault(const char* what)
{
  std::fprintf(stderr, "window fault: %s\n", what);
  std::abort();
}

double doubleFromBits(std::uint64_t bits)
{
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

const double kSpecial[] = {
  0.0,
  -0.0,
  0.05,
  0.5,
  1.0,
  -1.0,
  2.5,
  -0.5,
  std::numeric_limits<double>::quiet_NaN(),
  -std::numeric_limits<double>::quiet_NaN(),
  std::numeric_limits<double>::infinity(),
  -std::numeric_limits<double>::infinity(),
  std::numeric_limits<double>::denorm_min(),
  -std::numeric_limits<double>::denorm_min(),
  std::numeric_limits<double>::min(),
  std::numeric_limits<double>::max(),
  -std::numeric_limits<double>::max(),
  1e-300,
  1e300,
  2147483647.0,
  2147483648.0,
  -2147483648.0,
  -2147483649.0,
  2147483647.5,
  -2147483648.5,
  4294967296.0,
  1e12,
  -1e12,
};

// A double near `around` in steps of `step`, or anything at all.
double anyDouble(FuzzedDataProvider& in, double around, double step)
{
  switch (in.ConsumeIntegral<std::uint8_t>() % 6) {
  case 0: return doubleFromBits(in.ConsumeIntegral<std::uint64_t>());
  case 1: return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kSpecial / sizeof *kSpecial - 1)];
  case 2: return around + static_cast<double>(in.ConsumeIntegral<std::int32_t>()) * step;
  default: return around + static_cast<double>(in.ConsumeIntegralInRange<int>(-200, 200)) / 4.0 * step;
  }
}

CORBA::ULong anySize(FuzzedDataProvider& in, CORBA::ULong small)
{
  switch (in.ConsumeIntegral<std::uint8_t>() % 8) {
  case 0: return 0;
  case 1: return in.ConsumeIntegral<CORBA::ULong>();
  case 2: return std::numeric_limits<CORBA::ULong>::max() - in.ConsumeIntegralInRange<CORBA::ULong>(0, 3);
  default: return in.ConsumeIntegralInRange<CORBA::ULong>(1, small);
  }
}

std::optional<std::int32_t> anyOffset(FuzzedDataProvider& in)
{
  switch (in.ConsumeIntegral<std::uint8_t>() % 4) {
  case 0: return std::nullopt;
  case 1: return in.ConsumeIntegral<std::int32_t>();
  default: return in.ConsumeIntegralInRange<std::int32_t>(-100, 100);
  }
}

// The plain forms: a product that fits 32 bits, and the truncated quotient
// when it is a 32-bit integer.
std::optional<CORBA::ULong> plainCellCount(CORBA::ULong width, CORBA::ULong height)
{
  const unsigned __int128 cells = static_cast<unsigned __int128>(width) * height;
  if (cells > std::numeric_limits<CORBA::ULong>::max()) return std::nullopt;
  return static_cast<CORBA::ULong>(cells);
}

std::optional<std::int32_t> plainOffset(double position, double origin, double scale)
{
  const double quotient = (position - origin) / scale;
  if (!std::isfinite(quotient)) return std::nullopt;
  const double whole = std::trunc(quotient);
  if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

template <class Cell>
bool sameCells(const std::vector<Cell>& a, const std::vector<Cell>& b)
{
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Cell)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  FuzzedDataProvider in(data, size);

  ZADU::TimedAbsoluteOGMapData map{};
  RTC::OGMapConfig& config = map.mapconfig;
  config.width = anySize(in, 64);
  config.height = anySize(in, 64);
  config.xScale = anyDouble(in, 0.5, 0.25);
  config.yScale = anyDouble(in, 0.5, 0.25);
  config.origin.position.x = anyDouble(in, 0.0, 1.0);
  config.origin.position.y = anyDouble(in, 0.0, 1.0);
  const std::uint64_t full = std::uint64_t{config.width} * config.height;
  const CORBA::ULong stored =
    static_cast<CORBA::ULong>(in.ConsumeIntegralInRange<std::uint64_t>(0, std::min(full + 3, kMaxStoredCells)));

  const CORBA::ULong width = anySize(in, 80);
  const CORBA::ULong height = anySize(in, 80);
  if (atlasmind::windowCellCount(width, height) != plainCellCount(width, height)) fault("windowCellCount");

  const double x = anyDouble(in, config.origin.position.x, config.xScale);
  const double y = anyDouble(in, config.origin.position.y, config.yScale);
  const atlasmind::WindowPlacement placed = atlasmind::placeWindow(config, x, y, width, height);
  const std::optional<std::int32_t> column = plainOffset(x, config.origin.position.x, config.xScale);
  const std::optional<std::int32_t> row = plainOffset(y, config.origin.position.y, config.yScale);
  if (placed.column != column || placed.row != row || placed.width != width || placed.height != height)
    fault("placeWindow");
  if (atlasmind::windowOffset(x, config.origin.position.x, config.xScale) != column) fault("windowOffset");

  // The stored cells at their exact size; the rest of the input fills them.
  std::vector<CORBA::Octet> cells = in.ConsumeBytes<CORBA::Octet>(stored);
  for (std::size_t i = cells.size(); i < stored; ++i) cells.push_back(static_cast<CORBA::Octet>(i % 3 ? i : 255));
  cells.shrink_to_fit();
  map.cells.replace(stored, stored, cells.data(), false);

  // Fill windows of at most kMaxWindowCells cells; the rest of the request
  // stays as it is (a huge width with a zero height, say).
  atlasmind::WindowPlacement window = placed;
  if (in.ConsumeBool()) {
    window.column = anyOffset(in);
    window.row = anyOffset(in);
  }
  const std::uint64_t n = std::uint64_t{window.width} * window.height;
  if (n > kMaxWindowCells) return 0;

  std::vector<CORBA::Octet> bytes(n), plainBytes(n);
  atlasmind::fillByteWindow(map, window, bytes.data());
  std::vector<CORBA::Float> floats(n), plainFloats(n);
  atlasmind::fillFloatWindow(map, window, floats.data());
  // The cell-by-cell window loops over every row even when the rows are
  // empty, so it is only asked for windows of few rows.
  if (std::max(window.width, window.height) <= kMaxWindowCells) {
    reference::fillWindow(map, window, plainBytes.data(), CORBA::Octet(255), [](CORBA::Octet b) { return b; });
    reference::fillWindow(map, window, plainFloats.data(), CORBA::Float(-1.0f), atlasmind::floatCell);
    if (!sameCells(bytes, plainBytes)) fault("fillByteWindow differs from the cell-by-cell window");
    if (!sameCells(floats, plainFloats)) fault("fillFloatWindow differs from the cell-by-cell window");
  }
  return 0;
}
