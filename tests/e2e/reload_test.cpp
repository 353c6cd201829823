// Reloads seen from outside: while the real component reads a large site
// file, clients are answered from the site it had, and every answer is one
// whole site, never a mixture of the two.
#include "RunningComponent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct SiteShape
{
  CORBA::ULong width, height;
  const char* cellText; // every cell's value in the file
  CORBA::Octet cell;    // what it is stored as
  CORBA::Long firstId, population;
  CORBA::ULong areas;
};

// Small and quick to load.
constexpr SiteShape kSmall{60, 40, "0.2", 20, 1, 7, 3};
// Large enough that reading it takes far longer than a few calls, on any
// machine and under the sanitizers: 16M cells, 64 MB of text.
constexpr SiteShape kLarge{4000, 4000, "0.5", 50, 11, 9, 4};

void writeSite(const std::string& path, const SiteShape& s)
{
  std::ofstream out(path, std::ios::binary);
  out << s.width << ' ' << s.height << " 0.25 0.25 0 0\n" << std::uint64_t{s.width} * s.height << '\n';
  const std::string cell = std::string(s.cellText) + ' ';
  std::string row;
  for (CORBA::ULong c = 0; c < s.width; ++c) row += cell;
  row += '\n';
  for (CORBA::ULong r = 0; r < s.height; ++r) out << row;
  out << s.areas << '\n';
  for (CORBA::ULong i = 0; i < s.areas; ++i) {
    const double x = i;
    out << s.firstId + static_cast<CORBA::Long>(i) << ' ' << s.population << " 4  " << x << " 0  " << x + 1 << " 0  "
        << x + 1 << " 1  " << x << " 1\n0\n";
  }
}

// The snapshot is all of one of the two sites.
bool wholeSnapshot(const VORN::TimedAreaInfo& info, const SiteShape& s)
{
  if (info.data.length() != s.areas) return false;
  for (CORBA::ULong i = 0; i < s.areas; ++i) {
    const VORN::AreaInfo& a = info.data[i];
    if (a.id != s.firstId + static_cast<CORBA::Long>(i) || a.population != s.population || a.vertexes.length() != 4 ||
        a.vertexes[0].x != static_cast<double>(i) || a.links.length() != 0)
      return false;
  }
  return true;
}

class Reload : public ::testing::Test
{
protected:
  void SetUp() override
  {
    writeSite(dir_.file("small.dat"), kSmall);
    writeSite(dir_.file("large.dat"), kLarge);
    comp_ = std::make_unique<e2e::RunningComponent>(dir_.path(), naming_);
    ASSERT_FALSE(CORBA::is_nil(comp_->ec()));
  }

  // Reloads `name` and returns at once, the reload under way or about to be.
  void startReload(const std::string& name)
  {
    if (comp_->state() == RTC::ACTIVE_STATE) comp_->deactivate();
    comp_->setFilename(name);
    ASSERT_EQ(comp_->ec()->activate_component(comp_->rtc()), RTC::RTC_OK);
  }

  CORBA::ULong servedWidth() { return comp_->mapService()->getAbsoluteOGMapConfig().width; }

  // Waits until `line` has appeared on the component's standard error
  // `times` times in all, polling closely.
  bool waitForLine(const std::string& line, int times)
  {
    return testsupport::eventually(
      [&] {
        const std::string err = comp_->process().err();
        int seen = 0;
        for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++seen;
        return seen >= times;
      },
      60s);
  }

  testsupport::TempDir dir_;
  testsupport::NamingService naming_;
  std::unique_ptr<e2e::RunningComponent> comp_;
};

// Once the large file is opened, a snapshot call returns, with the small
// site's areas, while the map service still serves the small site's grid:
// the call did not wait for the reload. Loading the small site takes a
// moment, so a slow machine gets a few tries; a reload that holds the
// services' locks while it reads fails every one.
TEST_F(Reload, ACallDuringALongReloadIsAnsweredFromTheOldSiteBeforeTheReloadEnds)
{
  const std::string opened = "File large.dat is opened.\n";
  bool answeredDuringReload = false;
  for (int attempt = 1; attempt <= 3 && !answeredDuringReload; ++attempt) {
    startReload("small.dat");
    ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }));
    ASSERT_TRUE(testsupport::eventually([&] { return servedWidth() == kSmall.width; }));

    startReload("large.dat");
    ASSERT_TRUE(waitForLine(opened, attempt)) << comp_->process().err();
    VORN::TimedAreaInfo_var during = comp_->areaService()->getAreaInfo();
    const CORBA::ULong widthAfterCall = servedWidth();
    ASSERT_TRUE(wholeSnapshot(during.in(), kSmall) || wholeSnapshot(during.in(), kLarge));
    answeredDuringReload = wholeSnapshot(during.in(), kSmall) && widthAfterCall == kSmall.width;

    ASSERT_TRUE(testsupport::eventually([&] { return servedWidth() == kLarge.width; }, 60s));
    VORN::TimedAreaInfo_var after = comp_->areaService()->getAreaInfo();
    EXPECT_TRUE(wholeSnapshot(after.in(), kLarge));
  }
  EXPECT_TRUE(answeredDuringReload) << "every snapshot call made while the large file was read waited for it";
}

// A window of `width` x `height` cells at the origin, all of one of the two
// grids: its header and every cell (the small grid's own, or outside it)
// from the same site.
bool wholeWindowAtOrigin(const ZADU::TimedAbsoluteOGMapData& w, CORBA::ULong width, CORBA::ULong height)
{
  const bool small = w.mapconfig.width == kSmall.width;
  bool whole = (small || w.mapconfig.width == kLarge.width) && w.cells.length() == width * height;
  for (CORBA::ULong i = 0; whole && i < width * height; ++i) {
    const bool outside = small && (i % width >= kSmall.width || i / width >= kSmall.height);
    whole = w.cells[i] == (outside ? CORBA::Octet{255} : small ? kSmall.cell : kLarge.cell);
  }
  return whole;
}

// Clients calling back to back across reloads between the two sites get
// each reply whole: the areas of one site, a window whose header and cells
// come from the same grid.
TEST_F(Reload, RepliesRacingReloadsOfALargeSiteAreNeverAMixture)
{
  startReload("small.dat");
  ASSERT_TRUE(testsupport::eventually([&] { return servedWidth() == kSmall.width; }));
  ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }));
  std::atomic<bool> stop{false};
  std::atomic<int> snapshots{0}, windows{0};
  std::atomic<int> mixedSnapshots{0}, mixedWindows{0};
  std::atomic<bool> sawSmall{false}, sawLarge{false};
  VORN::AreaInfoService_var areas = VORN::AreaInfoService::_duplicate(comp_->areaService());
  ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp_->mapService());

  std::thread areaClient([&] {
    while (!stop) {
      VORN::TimedAreaInfo_var info = areas->getAreaInfo();
      const bool small = wholeSnapshot(info.in(), kSmall), large = wholeSnapshot(info.in(), kLarge);
      if (small) sawSmall = true;
      if (large) sawLarge = true;
      if (!small && !large) ++mixedSnapshots;
      ++snapshots;
    }
  });
  std::thread mapClient([&] {
    while (!stop) {
      // A 64 x 2 window at the origin: inside both grids.
      ZADU::TimedAbsoluteOGMapData_var w = map->getAbsoluteOGMap(0.0, 0.0, 64, 2);
      if (!wholeWindowAtOrigin(w.in(), 64, 2)) ++mixedWindows;
      ++windows;
    }
  });

  // Windows of whole rows of one grid are sent from its stored cells as they
  // stand; they must stay whole (and alive) while a reload replaces them.
  std::atomic<int> rowWindows{0}, mixedRowWindows{0};
  std::thread rowClient([&] {
    for (int n = 0; !stop; ++n) {
      const bool smallRows = n % 2 == 0;
      const CORBA::ULong width = smallRows ? kSmall.width : kLarge.width, height = smallRows ? kSmall.height : 1000;
      ZADU::TimedAbsoluteOGMapData_var w = map->getAbsoluteOGMap(0.0, 0.0, width, height);
      if (!wholeWindowAtOrigin(w.in(), width, height)) ++mixedRowWindows;
      ++rowWindows;
    }
  });

  int largeLoads = 0;
  for (int round = 0; round < 4; ++round) {
    const bool large = round % 2 == 0;
    if (large) ++largeLoads;
    startReload(large ? "large.dat" : "small.dat");
    const SiteShape& s = large ? kLarge : kSmall;
    ASSERT_TRUE(testsupport::eventually([&] { return servedWidth() == s.width; }, 60s));
    ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }));
  }
  stop = true;
  areaClient.join();
  mapClient.join();
  rowClient.join();

  EXPECT_TRUE(waitForLine("File large.dat is opened.\n", largeLoads));
  EXPECT_TRUE(sawSmall && sawLarge) << snapshots << " snapshots";
  EXPECT_GT(windows.load(), 0);
  EXPECT_EQ(mixedSnapshots.load(), 0) << "of " << snapshots;
  EXPECT_EQ(mixedWindows.load(), 0) << "of " << windows;
  EXPECT_GT(rowWindows.load(), 0);
  EXPECT_EQ(mixedRowWindows.load(), 0) << "of " << rowWindows;
}

// A window of whole rows is sent from the stored cells themselves. A reload
// that replaces them while such a reply is on its way must neither free nor
// change what it sends: two sites of one shape but different cells are
// loaded in turn while a client fetches the whole grid back to back.
TEST_F(Reload, AWholeGridWindowIsSentWholeWhileAReloadReplacesItsCells)
{
  constexpr SiteShape kOther{kLarge.width, kLarge.height, "0.3", 30, 11, 9, 4};
  writeSite(dir_.file("other.dat"), kOther);
  startReload("large.dat");
  ASSERT_TRUE(testsupport::eventually([&] { return servedWidth() == kLarge.width; }, 60s));
  ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }));

  ZADU::AbsoluteMapService_var map = ZADU::AbsoluteMapService::_duplicate(comp_->mapService());
  std::atomic<bool> stop{false};
  std::atomic<int> windows{0}, broken{0}, failed{0};
  std::atomic<bool> sawLarge{false}, sawOther{false};
  std::thread client([&] {
    const CORBA::ULong cells = kLarge.width * kLarge.height;
    while (!stop) {
      try {
        ZADU::TimedAbsoluteOGMapData_var w = map->getAbsoluteOGMap(0.0, 0.0, kLarge.width, kLarge.height);
        const CORBA::Octet* c = w->cells.get_buffer();
        bool whole = w->cells.length() == cells && (c[0] == kLarge.cell || c[0] == kOther.cell);
        for (CORBA::ULong i = 1; whole && i < cells; ++i) whole = c[i] == c[0];
        if (!whole)
          ++broken;
        else
          (c[0] == kLarge.cell ? sawLarge : sawOther) = true;
      } catch (const CORBA::SystemException&) {
        ++failed;
      }
      ++windows;
    }
  });
  for (int round = 0; round < 8; ++round) {
    const int before = windows;
    startReload(round % 2 == 0 ? "other.dat" : "large.dat");
    ASSERT_TRUE(testsupport::eventually([&] { return comp_->state() == RTC::ACTIVE_STATE; }, 60s));
    // A few windows of the new cells before the next reload.
    ASSERT_TRUE(testsupport::eventually([&] { return windows > before + 2; }, 60s));
  }
  stop = true;
  client.join();

  EXPECT_TRUE(waitForLine("File other.dat is opened.\n", 4));
  EXPECT_TRUE(sawLarge && sawOther) << windows << " windows";
  EXPECT_EQ(broken.load(), 0) << "of " << windows;
  EXPECT_EQ(failed.load(), 0) << "of " << windows;
}

} // namespace
