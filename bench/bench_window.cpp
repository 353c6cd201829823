// Map windows: the servant's byte and float windows against the plain
// operations that move the same number of cells (memcpy, a byte-to-float
// loop), each writing into a freshly allocated reply buffer just as the
// servant must (every reply is allocated anew and freed after it is sent).
#include "support/BenchSupport.h"

#include <AbsoluteMapServiceSVC_impl.h>
#include <MapWindow.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

CORBA::ULong side()
{
  return static_cast<CORBA::ULong>(bench::option("side", bench::quick() ? 64 : 4096));
}

struct StoredMap
{
  ZADU::TimedAbsoluteOGMapData map{};
  std::mutex lock;
  AbsoluteMapServiceSVC_impl servant{&map, &lock};

  explicit StoredMap(CORBA::ULong n)
  {
    map.mapconfig.xScale = 0.05;
    map.mapconfig.yScale = 0.05;
    map.mapconfig.width = n;
    map.mapconfig.height = n;
    map.mapconfig.origin.position.x = -100.0;
    map.mapconfig.origin.position.y = -50.0;
    map.cells.length(n * n);
    std::uint32_t state = 12345;
    for (CORBA::ULong i = 0; i < n * n; ++i) {
      state = state * 1664525u + 1013904223u;
      const unsigned r = state >> 24;
      map.cells[i] = static_cast<CORBA::Octet>(r < 200 ? r % 101 : 255);
    }
  }

  double cellX(double column) const { return map.mapconfig.origin.position.x + column * map.mapconfig.xScale; }
  double cellY(double row) const { return map.mapconfig.origin.position.y + row * map.mapconfig.yScale; }
};

StoredMap& stored()
{
  static StoredMap map(side());
  return map;
}

int rounds()
{
  return bench::quick() ? 3 : 21;
}

// Alternates ours and the baseline so that both see the same machine load;
// returns the medians in seconds.
std::pair<double, double> alternate(const std::function<void()>& ours, const std::function<void()>& baseline)
{
  ours();
  baseline();
  std::vector<double> a, b;
  for (int i = 0; i < rounds(); ++i) {
    a.push_back(bench::timeOnce(ours));
    b.push_back(bench::timeOnce(baseline));
  }
  return {bench::median(a), bench::median(b)};
}

// Our median as the iteration time, and both in milliseconds with their ratio
// against a goal the ratio must stay below.
void reportMedians(benchmark::State& state, const std::pair<double, double>& t, double goal)
{
  state.SetIterationTime(t.first);
  bench::report(state, {t.first * 1e3, t.second * 1e3, t.first / t.second, goal, false, "ms"});
}

// The baseline of float windows: the plain byte-to-float conversion.
void plainFloats(const CORBA::Octet* in, CORBA::Float* out, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<CORBA::Float>(static_cast<double>(in[i]) * 0.01);
}

void byteWindow(benchmark::State& state, double column, double row)
{
  StoredMap& s = stored();
  const CORBA::ULong n = s.map.mapconfig.width;
  const std::size_t cells = std::size_t{n} * n;
  for (auto _ : state) {
    const std::pair<double, double> t = alternate(
      [&] {
        ZADU::TimedAbsoluteOGMapData_var reply = s.servant.getAbsoluteOGMap(s.cellX(column), s.cellY(row), n, n);
        benchmark::DoNotOptimize(reply->cells.get_buffer());
      },
      [&] {
        CORBA::Octet* buffer = RTC::OGMapCells::allocbuf(static_cast<CORBA::ULong>(cells));
        std::memcpy(buffer, s.map.cells.get_buffer(), cells);
        benchmark::DoNotOptimize(buffer);
        RTC::OGMapCells::freebuf(buffer);
      });
    reportMedians(state, t, 1.5);
  }
}

void WholeMapBytes(benchmark::State& state)
{
  byteWindow(state, 0.0, 0.0);
}

// Starts in the middle of the map: crosses its last column and last row.
void TwoEdgeBytes(benchmark::State& state)
{
  const double half = stored().map.mapconfig.width / 2;
  byteWindow(state, half + 0.5, half + 0.5);
}

void WholeMapFloats(benchmark::State& state)
{
  StoredMap& s = stored();
  const CORBA::ULong n = s.map.mapconfig.width;
  const std::size_t cells = std::size_t{n} * n;
  for (auto _ : state) {
    const std::pair<double, double> t = alternate(
      [&] {
        ZADU::TimedFloatAbsoluteOGMapData_var reply = s.servant.getFloatAbsoluteOGMap(s.cellX(0), s.cellY(0), n, n);
        benchmark::DoNotOptimize(reply->cells.get_buffer());
      },
      [&] {
        CORBA::Float* buffer = ZADU::OGMapFloatCells::allocbuf(static_cast<CORBA::ULong>(cells));
        plainFloats(s.map.cells.get_buffer(), buffer, cells);
        benchmark::DoNotOptimize(buffer);
        ZADU::OGMapFloatCells::freebuf(buffer);
      });
    reportMedians(state, t, 1.2);
  }
}

// The cell work alone, into buffers already in use: the window fill against
// the plain operation that moves the same cells, plain(from, to, n), no
// allocation on either side.
template <class Cell, class Plain>
void warmWindow(benchmark::State& state,
                void (*fill)(const ZADU::TimedAbsoluteOGMapData&, const atlasmind::WindowPlacement&, Cell*,
                             std::int64_t, std::int64_t),
                Plain plain, double goal, const char* differs)
{
  StoredMap& s = stored();
  const CORBA::ULong n = s.map.mapconfig.width;
  const std::size_t cells = std::size_t{n} * n;
  std::vector<Cell> ours(cells), theirs(cells);
  const atlasmind::WindowPlacement window = atlasmind::placeWindow(s.map.mapconfig, s.cellX(0), s.cellY(0), n, n);
  for (auto _ : state) {
    const std::pair<double, double> t = alternate(
      [&] {
        fill(s.map, window, ours.data(), 0, -1);
        benchmark::ClobberMemory();
      },
      [&] {
        plain(s.map.cells.get_buffer(), theirs.data(), cells);
        benchmark::ClobberMemory();
      });
    if (ours != theirs) state.SkipWithError(differs);
    reportMedians(state, t, goal);
  }
}

void WarmBytes(benchmark::State& state)
{
  warmWindow(
    state, atlasmind::fillByteWindow,
    [](const CORBA::Octet* from, CORBA::Octet* to, std::size_t n) { std::memcpy(to, from, n); }, 1.5,
    "the window differs from the map");
}

void WarmFloats(benchmark::State& state)
{
  warmWindow(state, atlasmind::fillFloatWindow, plainFloats, 1.2, "the float window differs from the plain conversion");
}

} // namespace

ATLASMIND_BENCHMARK_ONCE(WholeMapBytes, "window/bytes, whole map");
ATLASMIND_BENCHMARK_ONCE(TwoEdgeBytes, "window/bytes, crossing two edges");
ATLASMIND_BENCHMARK_ONCE(WholeMapFloats, "window/floats, whole map");
ATLASMIND_BENCHMARK_ONCE(WarmBytes, "window/bytes, whole map, fill alone");
ATLASMIND_BENCHMARK_ONCE(WarmFloats, "window/floats, whole map, fill alone");

int main(int argc, char** argv)
{
  // The servant refuses windows larger than the ORB's message limit; the
  // component's ORB takes 1 GiB, and so does this one, as its host sets it.
  int orbArgc = 3;
  char name[] = "bench_window", option[] = "-ORBgiopMaxMsgSize", limit[] = "1073741824";
  char* orbArgv[] = {name, option, limit, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  const int status = bench::run(argc, argv);
  orb->destroy();
  return status;
}
