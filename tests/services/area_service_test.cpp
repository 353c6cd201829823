// The area info service as a client sees it across the wire: whole, ordered,
// independent snapshots of the stored areas.
#include "background_writer.h"
#include "loopback_orb.h"

#include <AreaInfoServiceSVC_impl.h>
#include <makeSubAreas.h>
#include <publishPopulations.h>
#include <SubAreaList.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Builds small sets of areas by value, loads them into a snapshot store and compares what the
// service then returns with what went in. The builders nest: links and corners go into an area,
// areas into a time-stamped set, and areaShapesOf turns that set into the form the store loads.
// The servant holds a pointer to the store, so a load made directly by a test shows up in the next
// call on the client reference. One test checks that such calls really leave the calling thread,
// and the last one races loads and population updates against two readers.
VORN::AreaInfo area(CORBA::Long id, CORBA::Long population, std::vector<RTC::Point2D> corners,
                    std::vector<VORN::AreaLink> links)
{
  VORN::AreaInfo a{};
  a.id = id;
  a.population = population;
  // Indexing does not grow a CORBA sequence, so the length is set before the elements are
  // assigned. An empty vector leaves the sequence at length 0.
  a.vertexes.length(static_cast<CORBA::ULong>(corners.size()));
  for (CORBA::ULong i = 0; i < corners.size(); ++i) a.vertexes[i] = corners[i];
  a.links.length(static_cast<CORBA::ULong>(links.size()));
  for (CORBA::ULong i = 0; i < links.size(); ++i) a.links[i] = links[i];
  return a;
}

VORN::AreaLink link(CORBA::Long to, double x1, double y1, double x2, double y2)
{
  VORN::AreaLink l{};
  l.id = to;
  l.boder.p1.x = x1;
  l.boder.p1.y = y1;
  l.boder.p2.x = x2;
  l.boder.p2.y = y2;
  return l;
}

VORN::TimedAreaInfo infoOf(CORBA::ULong sec, CORBA::ULong nsec, std::vector<VORN::AreaInfo> areas)
{
  VORN::TimedAreaInfo info{};
  info.tm.sec = sec;
  info.tm.nsec = nsec;
  info.data.length(static_cast<CORBA::ULong>(areas.size()));
  for (CORBA::ULong i = 0; i < areas.size(); ++i) info.data[i] = areas[i];
  return info;
}

// Areas in an order that is neither by id nor by size, some without
// vertexes or links.
VORN::TimedAreaInfo fileOrderFixture()
{
  // The ids run 10, 7, 20, 3 and the vertex counts 4, 0, 3, 0. Area 3 has two links but no
  // vertexes, so losing the links of an area without an outline would show, and its population of
  // -1 must keep its sign.
  return infoOf(5, 6,
                {area(10, 0, {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}, {link(20, 2, 0, 2, 1.5)}), area(7, 4, {}, {}),
                 area(20, 3, {{2, 0}, {4, 0}, {2, 1.5}}, {}),
                 area(3, -1, {}, {link(10, 1, 1, 2, 2), link(7, -1, -2, -3, -4)})});
}

void expectSame(const VORN::TimedAreaInfo& got, const VORN::TimedAreaInfo& want)
{
  EXPECT_EQ(got.tm.sec, want.tm.sec);
  EXPECT_EQ(got.tm.nsec, want.tm.nsec);
  // The lengths are asserted because the loops index both sides up to the wanted length. A failed
  // assertion returns from this function only; the calling test carries on.
  ASSERT_EQ(got.data.length(), want.data.length());
  for (CORBA::ULong i = 0; i < want.data.length(); ++i) {
    SCOPED_TRACE("area at index " + std::to_string(i));
    const VORN::AreaInfo& g = got.data[i];
    const VORN::AreaInfo& w = want.data[i];
    EXPECT_EQ(g.id, w.id);
    EXPECT_EQ(g.population, w.population);
    ASSERT_EQ(g.vertexes.length(), w.vertexes.length());
    for (CORBA::ULong j = 0; j < w.vertexes.length(); ++j) {
      // Coordinates are compared exactly, without a tolerance: they are expected to come back as
      // stored, not recomputed.
      EXPECT_EQ(g.vertexes[j].x, w.vertexes[j].x);
      EXPECT_EQ(g.vertexes[j].y, w.vertexes[j].y);
    }
    ASSERT_EQ(g.links.length(), w.links.length());
    for (CORBA::ULong k = 0; k < w.links.length(); ++k) {
      EXPECT_EQ(g.links[k].id, w.links[k].id);
      EXPECT_EQ(g.links[k].boder.p1.x, w.links[k].boder.p1.x);
      EXPECT_EQ(g.links[k].boder.p1.y, w.links[k].boder.p1.y);
      EXPECT_EQ(g.links[k].boder.p2.x, w.links[k].boder.p2.x);
      EXPECT_EQ(g.links[k].boder.p2.y, w.links[k].boder.p2.y);
    }
  }
}

class snapshotService : public ::testing::Test
{
protected:
  // The order of these members matters: each is built from the one before it. Destruction runs
  // backwards, so Served deactivates the servant before the servant and the store it points to are
  // gone.
  atlasmind::AreaSnapshots snapshots;
  AreaInfoServiceSVC_impl servant{&snapshots};
  loopback::Served served{&servant};
  VORN::AreaInfoService_var client = VORN::AreaInfoService::_narrow(served.reference());
};

TEST_F(snapshotService, BeforeActivationTheSnapshotIsEmptyWithAZeroTimeStamp)
{
  VORN::TimedAreaInfo_var reply = client->getAreaInfo();
  EXPECT_EQ(reply->tm.sec, 0u);
  EXPECT_EQ(reply->tm.nsec, 0u);
  EXPECT_EQ(reply->data.length(), 0u);
}

TEST_F(snapshotService, TheSnapshotIsEveryAreaInStoredOrderFieldForField)
{
  snapshots.load(atlasmind::areaShapesOf(fileOrderFixture()));
  VORN::TimedAreaInfo_var reply = client->getAreaInfo();
  expectSame(reply.in(), fileOrderFixture());
}

TEST_F(snapshotService, ASnapshotIsNotAffectedByLaterChanges)
{
  snapshots.load(atlasmind::areaShapesOf(fileOrderFixture()));
  VORN::TimedAreaInfo_var remote = client->getAreaInfo();
  // Also straight from the servant: the reply must share no buffer with the
  // stored data, not just survive marshalling.
  VORN::TimedAreaInfo_var direct = servant.getAreaInfo();
  {
    VORN::TimedAreaInfo info = fileOrderFixture();
    // The changes touch each level of the data: time stamp, population, a vertex, a link's border
    // and a link's id. A buffer shared at one of these levels would alter the replies taken
    // earlier.
    info.tm.sec = 99;
    info.data[0].population = 42;
    info.data[0].vertexes[1].x = -5.0;
    info.data[0].links[0].boder.p2.y = 8.0;
    info.data[3].links[1].id = 77;
    snapshots.load(atlasmind::areaShapesOf(info));
  }
  expectSame(remote.in(), fileOrderFixture());
  expectSame(direct.in(), fileOrderFixture());
  VORN::TimedAreaInfo_var later = client->getAreaInfo();
  EXPECT_EQ(later->tm.sec, 99u);
  EXPECT_EQ(later->data[0].population, 42);
  EXPECT_EQ(later->data[0].vertexes[1].x, -5.0);
  EXPECT_EQ(later->data[3].links[1].id, 77);
}

TEST(services, CallsOnTheTestReferencesCrossTheWire)
{
  // Guards the loopback set-up itself: a short-cut local call would run the
  // servant on the calling thread and hand back the servant's own reply.
  struct Probe : AreaInfoServiceSVC_impl
  {
    using AreaInfoServiceSVC_impl::AreaInfoServiceSVC_impl;
    VORN::TimedAreaInfo* getAreaInfo() override
    {
      // Written on the thread that runs the servant and read by the test only after the reply has
      // arrived.
      servedOn = std::this_thread::get_id();
      last = AreaInfoServiceSVC_impl::getAreaInfo();
      return last;
    }
    std::thread::id servedOn;
    // Kept for comparing addresses only. The ORB frees the returned reply once it has been
    // marshalled, so this must not be dereferenced.
    VORN::TimedAreaInfo* last = nullptr;
  };
  atlasmind::AreaSnapshots snapshots;
  Probe probe(&snapshots);
  loopback::Served served(&probe);
  VORN::AreaInfoService_var client = VORN::AreaInfoService::_narrow(served.reference());
  VORN::TimedAreaInfo_var reply = client->getAreaInfo();
  EXPECT_NE(probe.servedOn, std::this_thread::get_id());
  EXPECT_NE(reply.operator->(), probe.last);
}

// A writer on its own thread alternates two loads, and publishes counts after
// each, the way activation and the tally do; every reply
// must be one load with the populations of one publish.
TEST_F(snapshotService, RepliesRacingReloadsAndPublishesAreNeverAMixture)
{
  // The two sets differ in time stamp, number of areas and ids, so parts of one inside the other
  // fail the comparison.
  const VORN::TimedAreaInfo first = infoOf(
    1, 0,
    {area(1, 0, {{0, 0}, {1, 0}, {1, 1}}, {link(2, 0, 0, 1, 1)}), area(2, 0, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}, {})});
  const VORN::TimedAreaInfo second =
    infoOf(2, 0,
           {area(30, 9, {{-1, -1}, {-2, -1}, {-2, -2}}, {}), area(31, 9, {}, {}),
            area(32, 9, {{7, 7}, {8, 7}, {8, 8}}, {link(30, 3, 3, 4, 4), link(31, 5, 5, 6, 6)})});
  // Takes its set by value, so the two reference sets stay unchanged while both readers use them.
  auto withPopulations = [](VORN::TimedAreaInfo copy, CORBA::Long p) {
    for (CORBA::ULong i = 0; i < copy.data.length(); ++i) copy.data[i].population = p;
    return copy;
  };

  // Loaded before the readers start: a reply from the empty store has second 0, would be taken for
  // the second set and fail on its length.
  snapshots.load(atlasmind::areaShapesOf(first));
  BackgroundWriter writer([&](int round) {
    snapshots.load(atlasmind::areaShapesOf(round % 2 ? second : first));
    atlasmind::SubAreaList subAreas(atlasmind::makeSubAreas(round % 2 ? second : first));
    // Between loads the populations step through 1, 2 and 3, while a fresh load brings its own 0
    // or 9. A reply caught halfway through a publish would hold two different values.
    for (int count = 1; count <= 3; ++count) {
      for (SubArea& s : subAreas) s.personCount = count;
      atlasmind::publishPopulations(subAreas, snapshots);
    }
  });
  auto reader = [&] {
    // Checking for failure here stops both readers soon after either finds a mismatch, since the
    // assertions in expectSame do not end this loop.
    for (int call = 0; call < 150 && !::testing::Test::HasFailure(); ++call) {
      VORN::TimedAreaInfo_var reply = client->getAreaInfo();
      const VORN::TimedAreaInfo& load = reply->tm.sec == 1 ? first : second;
      // The first area's population stands for the whole reply. With second 2 and a first
      // population of 3, all three areas must have 3. An empty reply gives -1 and then fails on
      // its length.
      const CORBA::Long population = reply->data.length() ? reply->data[0].population : -1;
      expectSame(reply.in(), withPopulations(load, population));
    }
  };
  std::thread otherReader(reader);
  reader();
  // Joined before the body ends, because the thread uses the body's locals by reference and
  // destroying a joinable std::thread terminates the process. The writer is still running here and
  // stops in its destructor.
  otherReader.join();
}

} // namespace
