// The map service as a client sees it across the wire: windows cut out of the
// stored map, markers outside it, and refusal of windows too large to build.
#include "background_writer.h"
#include "loopback_orb.h"

#include <AbsoluteMapServiceSVC_impl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using Bytes = std::vector<int>;
using Floats = std::vector<float>;
constexpr int M = 255; // out-of-map marker of byte windows

// 4 x 3 cells of 0.5 m with origin (-1.0, -0.75): column c covers x from
// -1.0 + 0.5 c, row r covers y from -0.75 + 0.5 r. Cell values are distinct:
//   row 0:  0 10  20  30
//   row 1: 40 50  60  70
//   row 2: 80 90 100 255
ZADU::TimedAbsoluteOGMapData storedFixture()
{
  ZADU::TimedAbsoluteOGMapData map{};
  map.tm.sec = 7;
  map.tm.nsec = 8;
  map.mapconfig.xScale = 0.5;
  map.mapconfig.yScale = 0.5;
  map.mapconfig.width = 4;
  map.mapconfig.height = 3;
  map.mapconfig.origin.position.x = -1.0;
  map.mapconfig.origin.position.y = -0.75;
  map.mapconfig.origin.heading = 0.25;
  const int cells[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255};
  map.cells.length(12);
  for (CORBA::ULong i = 0; i < 12; ++i) map.cells[i] = static_cast<CORBA::Octet>(cells[i]);
  return map;
}

Bytes bytesOf(const ZADU::TimedAbsoluteOGMapData& reply)
{
  Bytes out;
  for (CORBA::ULong i = 0; i < reply.cells.length(); ++i) out.push_back(reply.cells[i]);
  return out;
}

Floats floatsOf(const ZADU::TimedFloatAbsoluteOGMapData& reply)
{
  Floats out;
  for (CORBA::ULong i = 0; i < reply.cells.length(); ++i) out.push_back(reply.cells[i]);
  return out;
}

class MapServiceFixture : public ::testing::Test
{
protected:
  explicit MapServiceFixture(ZADU::TimedAbsoluteOGMapData initial) : map(initial) {}
  MapServiceFixture() : map(storedFixture()) {}

  ZADU::TimedAbsoluteOGMapData map;
  std::mutex lock;
  AbsoluteMapServiceSVC_impl servant{&map, &lock};
  loopback::Served served{&servant};
  ZADU::AbsoluteMapService_var client = ZADU::AbsoluteMapService::_narrow(served.reference());
};

using mapService = MapServiceFixture;

struct WindowCase
{
  const char* name;
  double x, y;
  CORBA::ULong width, height;
  Bytes cells;
};

const WindowCase windowCases[] = {
    {"whole map at the origin", -1.0, -0.75, 4, 3, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255}},
    {"inner 2 x 2", -0.5, -0.25, 2, 2, {50, 60, 90, 100}},
    {"half a cell before column 0 truncates to 0", -1.25, -0.75, 2, 1, {0, 10}},
    {"one and a half cells before column 0 starts at -1", -1.75, -0.75, 2, 1, {M, 0}},
    {"half a cell below row 0 truncates to 0", -1.0, -1.0, 1, 2, {0, 40}},
    {"one and a half cells below row 0 starts at -1", -1.0, -1.5, 1, 2, {M, 0}},
    {"crossing the last column", 0.5, -0.75, 2, 2, {30, M, 70, M}},
    {"crossing the last row", -1.0, 0.25, 2, 2, {80, 90, M, M}},
    {"entirely beyond the map", 10.0, 10.0, 2, 2, {M, M, M, M}},
    {"entirely before the map", -100.0, -100.0, 2, 1, {M, M}},
    {"one cell", -0.5, -0.25, 1, 1, {50}},
    {"a start far outside the 32-bit range", 1e300, -0.75, 2, 1, {M, M}},
    {"a start that is not a number", std::nan(""), -0.75, 2, 1, {M, M}},
    {"zero width", -1.0, -0.75, 0, 5, {}},
    {"zero height", -1.0, -0.75, 5, 0, {}},
};

TEST_F(mapService, ByteWindowsAreCutFromTheStoredGridWithMarkersOutside)
{
  for (const WindowCase& c : windowCases) {
    SCOPED_TRACE(c.name);
    ZADU::TimedAbsoluteOGMapData_var reply = client->getAbsoluteOGMap(c.x, c.y, c.width, c.height);
    EXPECT_EQ(bytesOf(reply.in()), c.cells);
    // The header is the stored one but for the requested corner, even when
    // the window is empty: width and height stay those of the whole map.
    EXPECT_EQ(reply->tm.sec, 7u);
    EXPECT_EQ(reply->tm.nsec, 8u);
    EXPECT_EQ(reply->mapconfig.width, 4u);
    EXPECT_EQ(reply->mapconfig.height, 3u);
    EXPECT_EQ(reply->mapconfig.xScale, 0.5);
    EXPECT_EQ(reply->mapconfig.yScale, 0.5);
    EXPECT_EQ(reply->mapconfig.origin.heading, 0.25);
    if (std::isnan(c.x))
      EXPECT_TRUE(std::isnan(reply->mapconfig.origin.position.x));
    else
      EXPECT_EQ(reply->mapconfig.origin.position.x, c.x);
    EXPECT_EQ(reply->mapconfig.origin.position.y, c.y);
  }
}

TEST_F(mapService, FloatWindowsTellAStoredUnknownCellFromOneOutsideTheMap)
{
  // Columns 2..4 of rows 2..3: 100, the stored 255, then outside.
  ZADU::TimedAbsoluteOGMapData_var bytes = client->getAbsoluteOGMap(0.0, 0.25, 3, 2);
  ZADU::TimedFloatAbsoluteOGMapData_var floats = client->getFloatAbsoluteOGMap(0.0, 0.25, 3, 2);
  EXPECT_EQ(bytesOf(bytes.in()), (Bytes{100, 255, 255, 255, 255, 255}));
  EXPECT_EQ(floatsOf(floats.in()), (Floats{1.0f, 2.55f, -1.0f, -1.0f, -1.0f, -1.0f}));

  ZADU::TimedFloatAbsoluteOGMapData_var inner = client->getFloatAbsoluteOGMap(-1.0, -0.75, 2, 2);
  EXPECT_EQ(floatsOf(inner.in()), (Floats{0.0f, 0.1f, 0.4f, 0.5f}));
  EXPECT_EQ(inner->mapconfig.width, 4u);
  EXPECT_EQ(inner->tm.sec, 7u);

  ZADU::TimedFloatAbsoluteOGMapData_var empty = client->getFloatAbsoluteOGMap(3.0, 4.0, 0, 0);
  EXPECT_EQ(empty->cells.length(), 0u);
  EXPECT_EQ(empty->mapconfig.origin.position.x, 3.0);
  EXPECT_EQ(empty->mapconfig.origin.position.y, 4.0);
}

TEST_F(mapService, ConfigurationIsTheStoredOne)
{
  const RTC::OGMapConfig config = client->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.xScale, 0.5);
  EXPECT_EQ(config.yScale, 0.5);
  EXPECT_EQ(config.width, 4u);
  EXPECT_EQ(config.height, 3u);
  EXPECT_EQ(config.origin.position.x, -1.0);
  EXPECT_EQ(config.origin.position.y, -0.75);
  EXPECT_EQ(config.origin.heading, 0.25);
}

TEST_F(mapService, CellsInsideTheMapSizeButBeyondTheStoredCellsAreMarkers)
{
  {
    std::lock_guard<std::mutex> guard(lock);
    map.cells.length(5); // the file held 5 of its 12 cells
  }
  ZADU::TimedAbsoluteOGMapData_var bytes = client->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  EXPECT_EQ(bytesOf(bytes.in()), (Bytes{0, 10, 20, 30, 40, M, M, M, M, M, M, M}));
  ZADU::TimedFloatAbsoluteOGMapData_var floats = client->getFloatAbsoluteOGMap(-0.5, -0.25, 2, 1);
  EXPECT_EQ(floatsOf(floats.in()), (Floats{-1.0f, -1.0f}));
}

void expectRefused(const std::function<void()>& call)
{
  try {
    call();
    ADD_FAILURE() << "the window was not refused";
  } catch (const CORBA::BAD_PARAM& e) {
    EXPECT_EQ(e.minor(), 0u);
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
  }
}

TEST_F(mapService, WindowsTooLargeForACellSequenceAreRefusedAndTheLockIsReleased)
{
  const CORBA::ULong most = std::numeric_limits<CORBA::ULong>::max();
  const CORBA::ULong sizes[][2] = {{65536, 65536}, {most, 2}, {most, most}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    expectRefused([&] { client->getAbsoluteOGMap(-1.0, -0.75, size[0], size[1]); });
    expectRefused([&] { client->getFloatAbsoluteOGMap(-1.0, -0.75, size[0], size[1]); });
  }
  ZADU::TimedAbsoluteOGMapData_var next = client->getAbsoluteOGMap(-0.5, -0.25, 1, 1);
  EXPECT_EQ(bytesOf(next.in()), Bytes{50});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ATLASMIND_RESERVES_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ATLASMIND_RESERVES_ADDRESS_SPACE 1
#endif
#endif

// Caps the process's address space a little above what it uses now, for the
// lifetime of this object.
class AddressSpaceCap
{
public:
  explicit AddressSpaceCap(unsigned long long headroom)
  {
    getrlimit(RLIMIT_AS, &saved_);
    std::ifstream status("/proc/self/status");
    std::string key;
    unsigned long long kib = 0;
    while (status >> key) {
      if (key == "VmSize:") {
        status >> kib;
        break;
      }
    }
    rlimit capped = saved_;
    capped.rlim_cur = kib * 1024 + headroom;
    applied_ = kib > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
  bool applied() const { return applied_; }

private:
  rlimit saved_{};
  bool applied_ = false;
};

TEST_F(mapService, WindowsThatCannotBeAllocatedAreRefusedAndTheLockIsReleased)
{
#ifdef ATLASMIND_RESERVES_ADDRESS_SPACE
  GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
  ZADU::TimedAbsoluteOGMapData_var warm = client->getAbsoluteOGMap(-1.0, -0.75, 1, 1);
  bool refused = false;
  {
    // 65535 x 65535 cells fit a sequence but need 4 GiB; give 256 MiB.
    AddressSpaceCap cap(256ull << 20);
    ASSERT_TRUE(cap.applied());
    try {
      client->getAbsoluteOGMap(-1.0, -0.75, 65535, 65535);
    } catch (const CORBA::NO_MEMORY& e) {
      refused = true;
      EXPECT_EQ(e.minor(), 0u);
      EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
    }
  }
  EXPECT_TRUE(refused);
  ZADU::TimedAbsoluteOGMapData_var next = client->getAbsoluteOGMap(-0.5, -0.25, 1, 1);
  EXPECT_EQ(bytesOf(next.in()), Bytes{50});
#endif
}

class mapServiceBeforeActivation : public MapServiceFixture
{
protected:
  mapServiceBeforeActivation() : MapServiceFixture(ZADU::TimedAbsoluteOGMapData()) {}
};

TEST_F(mapServiceBeforeActivation, TheZeroMapHasAZeroConfigurationAndOnlyMarkers)
{
  const RTC::OGMapConfig config = client->getAbsoluteOGMapConfig();
  EXPECT_EQ(config.xScale, 0.0);
  EXPECT_EQ(config.width, 0u);
  EXPECT_EQ(config.height, 0u);
  EXPECT_EQ(config.origin.position.x, 0.0);

  ZADU::TimedAbsoluteOGMapData_var bytes = client->getAbsoluteOGMap(0.0, 0.0, 2, 2);
  EXPECT_EQ(bytesOf(bytes.in()), (Bytes{M, M, M, M}));
  EXPECT_EQ(bytes->tm.sec, 0u);
  EXPECT_EQ(bytes->mapconfig.width, 0u);
  ZADU::TimedFloatAbsoluteOGMapData_var floats = client->getFloatAbsoluteOGMap(1.0, 1.0, 3, 1);
  EXPECT_EQ(floatsOf(floats.in()), (Floats{-1.0f, -1.0f, -1.0f}));
  EXPECT_EQ(floats->mapconfig.origin.position.x, 1.0);
}

TEST_F(mapService, RepliesNeverMixAMapWithTheOneThatReplacesIt)
{
  // Two whole maps: 4 x 3 of 1s and 6 x 2 of 2s, swapped under the lock.
  auto uniform = [](CORBA::ULong w, CORBA::ULong h, CORBA::Octet v) {
    ZADU::TimedAbsoluteOGMapData m{};
    m.mapconfig.width = w;
    m.mapconfig.height = h;
    m.mapconfig.xScale = m.mapconfig.yScale = 1.0;
    m.tm.sec = v;
    m.cells.length(w * h);
    for (CORBA::ULong i = 0; i < w * h; ++i) m.cells[i] = v;
    return m;
  };
  const ZADU::TimedAbsoluteOGMapData one = uniform(4, 3, 1), two = uniform(6, 2, 2);
  {
    std::lock_guard<std::mutex> guard(lock);
    map = one;
  }
  BackgroundWriter writer([&](int round) {
    std::lock_guard<std::mutex> guard(lock);
    map = round % 2 ? one : two;
  });
  for (int call = 0; call < 200; ++call) {
    ZADU::TimedAbsoluteOGMapData_var reply = client->getAbsoluteOGMap(0.0, 0.0, 6, 3);
    const int v = static_cast<int>(reply->tm.sec);
    const Bytes expected = v == 1 ? Bytes{1, 1, 1, 1, M, M, 1, 1, 1, 1, M, M, 1, 1, 1, 1, M, M}
                                  : Bytes{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, M, M, M, M, M, M};
    ASSERT_EQ(bytesOf(reply.in()), expected) << "call " << call;
    ASSERT_EQ(reply->mapconfig.width, v == 1 ? 4u : 6u);
  }
}

} // namespace
