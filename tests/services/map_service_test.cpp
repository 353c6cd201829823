// The map service as a client sees it across the wire: windows cut out of the
// stored map, markers outside it, and refusal of windows too large to build
// or to send.
#include "background_writer.h"
#include "loopback_orb.h"

#include <AbsoluteMapServiceSVC_impl.h>

#include <gtest/gtest.h>

#include <omniORB4/omniORB.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// The component's ORB takes messages of up to 1 GiB (set by its host layer);
// this process's ORB, which serves and calls alike, is started the same way.
[[maybe_unused]] const bool componentMessageLimit = setenv("ORBgiopMaxMsgSize", "1073741824", 1) == 0;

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

void expectByteWindowCases(ZADU::AbsoluteMapService_ptr client)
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

TEST_F(mapService, ByteWindowsAreCutFromTheStoredGridWithMarkersOutside)
{
  expectByteWindowCases(client);
}

// The component's arrangement: the stored sequence borrows its cells from a
// shared owner, so that whole-row windows for remote peers are sent from
// them as they stand.
class SharedCellsFixture : public ::testing::Test
{
protected:
  SharedCellsFixture()
  {
    const CORBA::ULong n = map.cells.length();
    CORBA::Octet* buffer = RTC::OGMapCells::allocbuf(n);
    std::memcpy(buffer, map.cells.get_buffer(), n);
    owner = own(buffer);
    map.cells.replace(n, n, buffer, false);
  }

  static std::shared_ptr<const CORBA::Octet> own(CORBA::Octet* buffer)
  {
    return {buffer, [](const CORBA::Octet* b) { RTC::OGMapCells::freebuf(const_cast<CORBA::Octet*>(b)); }};
  }

  ZADU::TimedAbsoluteOGMapData map = storedFixture();
  std::mutex lock;
  std::shared_ptr<const CORBA::Octet> owner;
  AbsoluteMapServiceSVC_impl servant{&map, &lock, &owner};
  loopback::Served served{&servant};
  ZADU::AbsoluteMapService_var client = ZADU::AbsoluteMapService::_narrow(served.reference());
  ZADU::AbsoluteMapService_var local = ZADU::AbsoluteMapService::_narrow(served.local());
};

using mapServiceSharedCells = SharedCellsFixture;

TEST_F(mapServiceSharedCells, WindowsAreTheSameWhetherSentFromTheStoredCellsOrCopied)
{
  {
    SCOPED_TRACE("remote");
    expectByteWindowCases(client);
  }
  {
    SCOPED_TRACE("in this process");
    expectByteWindowCases(local);
  }
}

// A caller in this process keeps its reply: it must not point into cells
// that a reload replaces and frees.
TEST_F(mapServiceSharedCells, ACallInThisProcessGetsAWindowOfItsOwn)
{
  ZADU::TimedAbsoluteOGMapData_var whole = local->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  ZADU::TimedAbsoluteOGMapData_var rows = local->getAbsoluteOGMap(-1.0, -0.25, 4, 2);
  EXPECT_NE(whole->cells.get_buffer(), owner.get());
  EXPECT_NE(rows->cells.get_buffer(), owner.get() + 4);
  {
    std::lock_guard<std::mutex> guard(lock);
    CORBA::Octet* next = RTC::OGMapCells::allocbuf(12);
    std::memset(next, 1, 12);
    map.cells.replace(12, 12, next, false);
    owner = own(next); // frees the old cells
  }
  EXPECT_EQ(bytesOf(whole.in()), (Bytes{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255}));
  EXPECT_EQ(bytesOf(rows.in()), (Bytes{40, 50, 60, 70, 80, 90, 100, 255}));
  ZADU::TimedAbsoluteOGMapData_var after = client->getAbsoluteOGMap(-1.0, -0.75, 4, 3);
  EXPECT_EQ(bytesOf(after.in()), Bytes(12, 1));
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

// Requests a client may send by mistake or on purpose: sizes of nothing, of
// more than a cell sequence holds, or of more than a reply message may carry,
// and corners that are not numbers or lie far outside the 32-bit cell range.
// Each gets its documented answer at once, and the next request is served.
struct Answer
{
  enum Kind { Cells, BadParam, Marshal } kind;
  // For Cells: the stored column and row of the window's first cell, or
  // nothing when the corner lies off the map along that axis.
  std::optional<std::int64_t> column, row;
};
const Answer kMarkers{Answer::Cells, std::nullopt, std::nullopt};
Answer cellsFrom(std::int64_t column, std::int64_t row)
{
  return {Answer::Cells, column, row};
}
const Answer kBadParam{Answer::BadParam, {}, {}};
const Answer kMarshal{Answer::Marshal, {}, {}};

struct BadRequest
{
  const char* name;
  double x, y;
  CORBA::ULong width, height;
  Answer answer;
  bool floatsOnly = false; // the byte form of the window is legitimate but too big to be worth fetching here
};

constexpr CORBA::ULong kMost = std::numeric_limits<CORBA::ULong>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDenormal = std::numeric_limits<double>::denorm_min();
const double kNaN = std::nan("");
constexpr double k2to31 = 2147483648.0;

const BadRequest badRequests[] = {
  {"0 x 0", -1.0, -0.75, 0, 0, cellsFrom(0, 0)},
  {"0 x most", -1.0, -0.75, 0, kMost, cellsFrom(0, 0)},
  {"most x 0", -1.0, -0.75, kMost, 0, cellsFrom(0, 0)},
  {"1 x most: 4 GiB of bytes", -1.0, -0.75, 1, kMost, kMarshal},
  {"most x 2: beyond a sequence", -1.0, -0.75, kMost, 2, kBadParam},
  {"most x most", -1.0, -0.75, kMost, kMost, kBadParam},
  {"65536 x 65536: 2^32 cells", -1.0, -0.75, 65536, 65536, kBadParam},
  {"65535 x 65535: 4 GiB of bytes", -1.0, -0.75, 65535, 65535, kMarshal},
  {"32768 x 32769: 32 KiB over 1 GiB of bytes", -1.0, -0.75, 32768, 32769, kMarshal},
  {"16384 x 16385: 64 KiB over 1 GiB of floats", -1.0, -0.75, 16384, 16385, kMarshal, true},
  {"2048 x 1024 from the origin: 2 MiB of bytes, 8 MiB of floats", -1.0, -0.75, 2048, 1024, cellsFrom(0, 0)},
  {"2000 x 1000 at a NaN corner", kNaN, kNaN, 2000, 1000, kMarkers},
  {"x NaN", kNaN, -0.75, 3, 2, kMarkers},
  {"y NaN", -1.0, kNaN, 3, 2, kMarkers},
  {"x +inf", kInf, -0.75, 3, 2, kMarkers},
  {"x -inf", -kInf, -0.75, 3, 2, kMarkers},
  {"y +inf", -1.0, kInf, 3, 2, kMarkers},
  {"y -inf", -1.0, -kInf, 3, 2, kMarkers},
  {"x -0.0", -0.0, -0.75, 3, 2, cellsFrom(2, 0)},
  {"x 1e300", 1e300, -0.75, 3, 2, kMarkers},
  {"y -1e300", -1.0, -1e300, 3, 2, kMarkers},
  {"x 2^31 cells beyond the origin", -1.0 + k2to31 * 0.5, -0.75, 3, 2, kMarkers},
  {"y 2^31 cells beyond the origin", -1.0, -0.75 + k2to31 * 0.5, 3, 2, kMarkers},
  {"x 2^31 - 1 cells beyond the origin, 4 wide", -1.0 + (k2to31 - 0.5) * 0.5, -0.75, 4, 1, cellsFrom(2147483647, 0)},
  {"x 2^31 cells before the origin, 4 wide", -1.0 - k2to31 * 0.5, -0.75, 4, 1, cellsFrom(-2147483648LL, 0)},
  {"y 2^31 cells before the origin", -1.0, -0.75 - k2to31 * 0.5, 3, 2, cellsFrom(0, -2147483648LL)},
  {"denormal corners", kDenormal, -kDenormal, 3, 2, cellsFrom(2, 1)},
};

// What a window starting at stored (column, row) holds, cell by cell: a
// stored cell where the window covers the 4 x 3 fixture, else `outside`.
template <class Cell, class Convert>
std::vector<Cell> expectedWindow(const Answer& a, CORBA::ULong width, CORBA::ULong height, Cell outside,
                                 Convert convert)
{
  const int stored[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255};
  if (a.kind != Answer::Cells) return {};
  std::vector<Cell> cells(static_cast<std::size_t>(width) * height, outside);
  if (!a.column || !a.row || cells.empty()) return cells;
  for (std::int64_t j = 0; j < height; ++j)
    for (std::int64_t k = 0; k < width; ++k) {
      const std::int64_t c = *a.column + k, r = *a.row + j;
      if (c >= 0 && c < 4 && r >= 0 && r < 3)
        cells[static_cast<std::size_t>(k + j * width)] = convert(stored[c + 4 * r]);
    }
  return cells;
}

bool sameBits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks one reply (or the exception it raised) against the row's answer.
template <class Reply, class Cell>
void expectAnswer(const BadRequest& row, const std::function<Reply*()>& call, const std::vector<Cell>& expected)
{
  try {
    typename Reply::_var_type reply = call();
    ASSERT_EQ(row.answer.kind, Answer::Cells) << "answered with " << reply->cells.length() << " cells";
    ASSERT_EQ(reply->cells.length(), expected.size());
    std::size_t wrong = 0, first = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (reply->cells[static_cast<CORBA::ULong>(i)] != expected[i] && wrong++ == 0) first = i;
    EXPECT_EQ(wrong, 0u) << "first wrong cell " << first << ": " << +reply->cells[static_cast<CORBA::ULong>(first)]
                         << " instead of " << +expected[first];
    // The requested corner comes back bit for bit, NaN and -0.0 included.
    EXPECT_TRUE(sameBits(reply->mapconfig.origin.position.x, row.x)) << reply->mapconfig.origin.position.x;
    EXPECT_TRUE(sameBits(reply->mapconfig.origin.position.y, row.y)) << reply->mapconfig.origin.position.y;
    EXPECT_EQ(reply->mapconfig.width, 4u);
    EXPECT_EQ(reply->mapconfig.height, 3u);
  } catch (const CORBA::SystemException& e) {
    const char* minor = e.NP_minorString();
    const std::string what = std::string(e._name()) + " (" + (minor ? minor : std::to_string(e.minor())) + ")";
    switch (row.answer.kind) {
    case Answer::Cells: ADD_FAILURE() << "refused with " << what; return;
    case Answer::BadParam:
      EXPECT_NE(CORBA::BAD_PARAM::_downcast(&e), nullptr) << what;
      EXPECT_EQ(e.minor(), 0u) << what;
      break;
    case Answer::Marshal:
      EXPECT_NE(CORBA::MARSHAL::_downcast(&e), nullptr) << what;
      EXPECT_EQ(e.minor(), static_cast<CORBA::ULong>(omni::MARSHAL_MessageSizeExceedLimitOnServer)) << what;
      break;
    }
    EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO) << what;
  }
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(mapService, BadRequestsGetTheirAnswerAtOnceAndTheServiceGoesOn)
{
  // The same limit as the component's ORB; taken from the environment set below.
  ASSERT_EQ(omniORB::giopMaxMsgSize(), 1u << 30);
  // A call that hangs fails the row instead of blocking the test.
  omniORB::setClientCallTimeout(client, 5000);
  std::string timings;
  for (const BadRequest& row : badRequests) {
    SCOPED_TRACE(row.name);
    const auto bytes = expectedWindow<int>(row.answer, row.width, row.height, M, [](int v) { return v; });
    const auto floats = expectedWindow<float>(row.answer, row.width, row.height, -1.0f,
                                              [](int v) { return static_cast<float>(v * 0.01); });
    auto start = std::chrono::steady_clock::now();
    double byteMs = -1;
    if (!row.floatsOnly) {
      expectAnswer<ZADU::TimedAbsoluteOGMapData, int>(
        row, [&] { return client->getAbsoluteOGMap(row.x, row.y, row.width, row.height); }, bytes);
      byteMs = millisecondsSince(start);
    }
    start = std::chrono::steady_clock::now();
    expectAnswer<ZADU::TimedFloatAbsoluteOGMapData, float>(
      row, [&] { return client->getFloatAbsoluteOGMap(row.x, row.y, row.width, row.height); }, floats);
    const double floatMs = millisecondsSince(start);

    ZADU::TimedAbsoluteOGMapData_var nextBytes = client->getAbsoluteOGMap(-0.5, -0.25, 1, 1);
    EXPECT_EQ(bytesOf(nextBytes.in()), Bytes{50});
    ZADU::TimedFloatAbsoluteOGMapData_var nextFloats = client->getFloatAbsoluteOGMap(-0.5, -0.25, 1, 1);
    EXPECT_EQ(floatsOf(nextFloats.in()), Floats{0.5f});

    char line[160];
    std::snprintf(line, sizeof line, "  %-62s bytes %8.2f ms  floats %8.2f ms\n", row.name, byteMs, floatMs);
    timings += line;
  }
  std::printf("per-request times:\n%s", timings.c_str());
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
  int refused = 0;
  {
    // 512 MiB of cells, within the 1 GiB message limit; give 256 MiB.
    AddressSpaceCap cap(256ull << 20);
    ASSERT_TRUE(cap.applied());
    auto expectNoMemory = [&](const std::function<void()>& call) {
      try {
        call();
      } catch (const CORBA::NO_MEMORY& e) {
        ++refused;
        EXPECT_EQ(e.minor(), 0u);
        EXPECT_EQ(e.completed(), CORBA::COMPLETED_NO);
      }
    };
    expectNoMemory([&] { client->getAbsoluteOGMap(-1.0, -0.75, 16384, 32768); });
    expectNoMemory([&] { client->getFloatAbsoluteOGMap(-1.0, -0.75, 8192, 16384); });
  }
  EXPECT_EQ(refused, 2);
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
