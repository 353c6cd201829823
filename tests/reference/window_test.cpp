// Map windows built by rows of runs against the plain cell-by-cell window,
// for stored maps of every shape (including fewer cells than width x height)
// and windows anywhere: inside, across edges, outside, at offsets that do
// not fit 32 bits or are not finite, filled and streamed to the wire. Float
// cells compare bit for bit.
#include "ReferenceServices.h"

#include <AbsoluteMapServiceSVC_impl.h>
#include <MapWindow.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <random>
#include <vector>

namespace {

ZADU::TimedAbsoluteOGMapData randomMap(std::mt19937& random)
{
  ZADU::TimedAbsoluteOGMapData map{};
  map.tm.sec = random();
  map.tm.nsec = random();
  map.mapconfig.width = random() % 4 == 0 ? 0 : random() % 40;
  map.mapconfig.height = random() % 4 == 0 ? 0 : random() % 30;
  const double scales[] = {0.05,
                           0.5,
                           1.0,
                           2.5,
                           -0.5,
                           0.0,
                           1e-300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
  map.mapconfig.xScale = random() % 3 ? 0.5 : scales[random() % 9];
  map.mapconfig.yScale = random() % 3 ? 0.25 : scales[random() % 9];
  map.mapconfig.origin.position.x = static_cast<double>(static_cast<int>(random() % 200) - 100) / 4.0;
  map.mapconfig.origin.position.y = static_cast<double>(static_cast<int>(random() % 200) - 100) / 8.0;
  map.mapconfig.origin.heading = 0.5;
  const CORBA::ULong full = map.mapconfig.width * map.mapconfig.height;
  // Now and then fewer (or more) cells than the map's size.
  const CORBA::ULong stored = random() % 5 == 0 ? random() % (full + 3) : full;
  map.cells.length(stored);
  for (CORBA::ULong i = 0; i < stored; ++i)
    map.cells[i] = static_cast<CORBA::Octet>(random() % 3 == 0 ? 255 : random() % 101);
  return map;
}

// Picks a window corner along one axis, measured from the map's own origin in its own scale, so
// that windows fall near the map whatever its placement.
double randomCorner(std::mt19937& random, const RTC::OGMapConfig& c, bool alongX)
{
  const double origin = alongX ? c.origin.position.x : c.origin.position.y;
  const double scale = alongX ? c.xScale : c.yScale;
  switch (random() % 10) {
  case 0: return std::numeric_limits<double>::quiet_NaN();
  case 1: return (random() % 2 ? 1 : -1) * std::numeric_limits<double>::infinity();
  case 2: return (random() % 2 ? 1 : -1) * 1e12;
  case 3: return origin + (static_cast<double>(random() % 2) - 0.5) * 4294967296.0 * std::fabs(scale);
  // The offset is half of 2^32 cells either way: -2147483648 still fits a signed 32-bit integer,
  // +2147483648 does not.
  default: return origin + (static_cast<double>(random() % 100) / 2.0 - 20.0) * scale;
  }
}

// Copies each cell's bytes into an integer, because comparing floats with == calls NaN unequal to
// itself and -0 equal to 0. A cell may be at most four bytes wide; the bytes a smaller one leaves
// over stay 0.
template <class Cell>
std::vector<std::uint32_t> bitsOf(const Cell* cells, std::size_t n)
{
  std::vector<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t b = 0;
    std::memcpy(&b, &cells[i], sizeof(Cell));
    out[i] = b;
  }
  return out;
}

TEST(referenceWindow, RunsEqualTheCellByCellWindow)
{
  std::mt19937 random(17);
  for (int round = 0; round < 3000; ++round) {
    const ZADU::TimedAbsoluteOGMapData map = randomMap(random);
    const double x = randomCorner(random, map.mapconfig, true);
    const double y = randomCorner(random, map.mapconfig, false);
    const CORBA::ULong width = random() % 8 == 0 ? 0 : random() % 60;
    const CORBA::ULong height = random() % 8 == 0 ? 0 : random() % 50;
    const atlasmind::WindowPlacement window = atlasmind::placeWindow(map.mapconfig, x, y, width, height);
    const std::size_t n = std::size_t{width} * height;
    SCOPED_TRACE(::testing::Message() << "round " << round << " window at " << x << "," << y << " size " << width << "x"
                                      << height);

    std::vector<CORBA::Octet> bytes(n + 1, 7), plainBytes(n + 1, 7);
    atlasmind::fillByteWindow(map, window, bytes.data());
    reference::fillWindow(map, window, plainBytes.data(), CORBA::Octet(255), [](CORBA::Octet b) { return b; });
    ASSERT_EQ(bytes, plainBytes); // the extra last cell is untouched by both

    // Streamed, with chunks and a direct cut-off small enough that runs
    // split across chunks, go straight through, and mix in one row.
    cdrMemoryStream stream;
    atlasmind::streamByteWindow(map, window, stream, 1 + random() % 23, 1 + random() % 40);
    RTC::OGMapCells streamed;
    streamed <<= stream;
    ASSERT_EQ(streamed.length(), n);
    ASSERT_TRUE(std::equal(streamed.get_buffer(), streamed.get_buffer() + n, plainBytes.begin()));
    ASSERT_EQ(stream.currentInputPtr(), stream.bufSize());

    std::vector<CORBA::Float> floats(n + 1, 7.0f), plainFloats(n + 1, 7.0f);
    atlasmind::fillFloatWindow(map, window, floats.data());
    reference::fillWindow(map, window, plainFloats.data(), CORBA::Float(-1.0f), atlasmind::floatCell);
    ASSERT_EQ(bitsOf(floats.data(), n + 1), bitsOf(plainFloats.data(), n + 1));
  }
}

// A map whose width x height is far beyond the cells it holds: the row
// offsets run past 2^63 and must neither wrap nor read past the cells.
TEST(referenceWindow, AHugeMapWithFewCellsEqualsThePlainWindow)
{
  ZADU::TimedAbsoluteOGMapData map{};
  // The product is 1.6e19, above 2^63 (about 9.2e18) but still below 2^64 (about 1.8e19).
  map.mapconfig.width = 4000000000u;
  map.mapconfig.height = 4000000000u;
  map.mapconfig.xScale = map.mapconfig.yScale = 1.0;
  map.cells.length(100);
  // Each cell holds its own index, so a cell taken from the wrong place shows. The hundred cells
  // cover only the start of the first row.
  for (CORBA::ULong i = 0; i < 100; ++i) map.cells[i] = static_cast<CORBA::Octet>(i);
  // With origin 0 and scale 1 a corner is a cell offset. From 3999999990 a window of 20 has ten
  // cells inside the map and ten beyond its edge; the last corner starts before the map.
  const double corners[][2] = {{0, 0}, {3999999990.0, 0}, {0, 3999999990.0}, {3999999990.0, 3999999990.0}, {-5, -2}};
  for (const auto& corner : corners) {
    const atlasmind::WindowPlacement window = atlasmind::placeWindow(map.mapconfig, corner[0], corner[1], 20, 20);
    std::vector<CORBA::Octet> bytes(400), plain(400);
    atlasmind::fillByteWindow(map, window, bytes.data());
    reference::fillWindow(map, window, plain.data(), CORBA::Octet(255), [](CORBA::Octet b) { return b; });
    EXPECT_EQ(bytes, plain) << corner[0] << "," << corner[1];
  }
}

// The servant's replies: header as stored but for the requested corner,
// cells as the plain window has them.
TEST(referenceWindow, ServantRepliesEqualThePlainWindow)
{
  std::mt19937 random(23);
  for (int round = 0; round < 500; ++round) {
    ZADU::TimedAbsoluteOGMapData map = randomMap(random);
    std::mutex lock;
    AbsoluteMapServiceSVC_impl servant(&map, &lock);
    const double x = randomCorner(random, map.mapconfig, true);
    const double y = randomCorner(random, map.mapconfig, false);
    const CORBA::ULong width = random() % 50, height = random() % 40;
    const atlasmind::WindowPlacement window = atlasmind::placeWindow(map.mapconfig, x, y, width, height);
    // The product is taken in size_t, and either side may be 0, which makes an empty window that
    // the replies must match too.
    std::vector<CORBA::Octet> plainBytes(std::size_t{width} * height);
    std::vector<CORBA::Float> plainFloats(std::size_t{width} * height);
    reference::fillWindow(map, window, plainBytes.data(), CORBA::Octet(255), [](CORBA::Octet b) { return b; });
    reference::fillWindow(map, window, plainFloats.data(), CORBA::Float(-1.0f), atlasmind::floatCell);

    ZADU::TimedAbsoluteOGMapData_var bytes = servant.getAbsoluteOGMap(x, y, width, height);
    ZADU::TimedFloatAbsoluteOGMapData_var floats = servant.getFloatAbsoluteOGMap(x, y, width, height);
    // The two replies differ in type but share the header type, so one loop checks both.
    for (const RTC::OGMapConfig* c : {&bytes->mapconfig, &floats->mapconfig}) {
      EXPECT_EQ(c->width, map.mapconfig.width);
      EXPECT_EQ(c->height, map.mapconfig.height);
      // Scales and requested corners can be NaN, which never equals itself, so their bytes are
      // compared instead.
      EXPECT_EQ(std::memcmp(&c->xScale, &map.mapconfig.xScale, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&c->origin.position.x, &x, sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(&c->origin.position.y, &y, sizeof(double)), 0);
      EXPECT_EQ(c->origin.heading, map.mapconfig.origin.heading);
    }
    EXPECT_EQ(bytes->tm.sec, map.tm.sec);
    EXPECT_EQ(floats->tm.nsec, map.tm.nsec);
    // These stop the test on a wrong length, because the comparisons below read as many cells from
    // each reply as the plain window has.
    ASSERT_EQ(bytes->cells.length(), plainBytes.size());
    ASSERT_EQ(floats->cells.length(), plainFloats.size());
    EXPECT_TRUE(std::equal(plainBytes.begin(), plainBytes.end(), bytes->cells.get_buffer()));
    EXPECT_EQ(bitsOf(floats->cells.get_buffer(), plainFloats.size()), bitsOf(plainFloats.data(), plainFloats.size()));
  }
}

// Windows large enough to be filled in bands of rows by several threads,
// outside the lock, from cells that an owner holds as the component's do.
TEST(referenceWindow, BandedRepliesFromOwnedCellsEqualThePlainWindow)
{
  // Replies this large pass the servant's size check only under the limit
  // the component's ORB has.
  static CORBA::ORB_var orb = [] {
    static char name[] = "test", option[] = "-ORBgiopMaxMsgSize", value[] = "1073741824";
    char* argv[] = {name, option, value, nullptr};
    int argc = 3;
    return CORBA::ORB_init(argc, argv);
  }();
  const CORBA::ULong width = 2600, height = 2000, stored = width * height - 777;
  std::shared_ptr<const CORBA::Octet> owner(RTC::OGMapCells::allocbuf(stored), [](const CORBA::Octet* b) {
    RTC::OGMapCells::freebuf(const_cast<CORBA::Octet*>(b));
  });
  auto* cells = const_cast<CORBA::Octet*>(owner.get());
  for (CORBA::ULong i = 0; i < stored; ++i) cells[i] = static_cast<CORBA::Octet>((i * 7919u) % 253);
  ZADU::TimedAbsoluteOGMapData map{};
  map.mapconfig.width = width;
  map.mapconfig.height = height;
  map.mapconfig.xScale = map.mapconfig.yScale = 0.5;
  map.cells.replace(stored, stored, cells, false);
  std::mutex lock;
  AbsoluteMapServiceSVC_impl servant(&map, &lock, &owner);
  // Corners before the map, inside it, and reaching past its last stored cells.
  const double corners[][2] = {{-100.5, -37.0}, {3.0, 2.5}, {10.0, 600.0}};
  for (const auto& corner : corners) {
    SCOPED_TRACE(std::to_string(corner[0]) + "," + std::to_string(corner[1]));
    const CORBA::ULong w = 2500, h = 1900;
    const atlasmind::WindowPlacement window = atlasmind::placeWindow(map.mapconfig, corner[0], corner[1], w, h);
    std::vector<CORBA::Octet> plainBytes(std::size_t{w} * h);
    std::vector<CORBA::Float> plainFloats(std::size_t{w} * h);
    reference::fillWindow(map, window, plainBytes.data(), CORBA::Octet(255), [](CORBA::Octet b) { return b; });
    reference::fillWindow(map, window, plainFloats.data(), CORBA::Float(-1.0f), atlasmind::floatCell);
    ZADU::TimedAbsoluteOGMapData_var bytes = servant.getAbsoluteOGMap(corner[0], corner[1], w, h);
    ZADU::TimedFloatAbsoluteOGMapData_var floats = servant.getFloatAbsoluteOGMap(corner[0], corner[1], w, h);
    ASSERT_EQ(bytes->cells.length(), plainBytes.size());
    ASSERT_EQ(floats->cells.length(), plainFloats.size());
    EXPECT_TRUE(std::equal(plainBytes.begin(), plainBytes.end(), bytes->cells.get_buffer()));
    EXPECT_EQ(bitsOf(floats->cells.get_buffer(), plainFloats.size()), bitsOf(plainFloats.data(), plainFloats.size()));
  }
}

} // namespace
