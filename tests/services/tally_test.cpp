// Counting persons into areas and publishing the counts as populations.
#include <countPersons.h>
#include <makeSubAreas.h>
#include <publishPopulations.h>
#include <SubAreaList.h>

#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

namespace {

// Builds one small site of four areas in memory and checks two steps on it: counting persons into
// an area list, then writing the counts into the published snapshot. The same site() feeds both
// sides, makeSubAreas() for the list and areaShapesOf() for the snapshot, so the two hold the same
// areas in the same order, which the publishing by position relies on. Areas start with population
// 9, a number that no expected count reaches, so a 9 seen afterwards means the value was not
// touched.
VORN::AreaInfo rectangle(CORBA::Long id, double x0, double y0, double x1, double y1)
{
  VORN::AreaInfo a{};
  a.id = id;
  a.population = 9;
  a.vertexes.length(4);
  a.vertexes[0].x = x0, a.vertexes[0].y = y0;
  a.vertexes[1].x = x1, a.vertexes[1].y = y0;
  a.vertexes[2].x = x1, a.vertexes[2].y = y1;
  a.vertexes[3].x = x0, a.vertexes[3].y = y1;
  a.links.length(1);
  a.links[0].id = id + 1;
  return a;
}

// The notch is the square x 11..12, y 1..2. No links are set here, unlike in rectangle(), so link
// counts differ between positions.
VORN::AreaInfo lShape(CORBA::Long id)
{
  VORN::AreaInfo a{};
  a.id = id;
  a.population = 9;
  const double corners[][2] = {{10, 0}, {12, 0}, {12, 1}, {11, 1}, {11, 2}, {10, 2}};
  a.vertexes.length(6);
  for (CORBA::ULong i = 0; i < 6; ++i) a.vertexes[i].x = corners[i][0], a.vertexes[i].y = corners[i][1];
  return a;
}

// In list order: A and B overlap on x 1..2; L is an L shape, not convex;
// C covers L's lower-left square.
VORN::TimedAreaInfo site()
{
  VORN::TimedAreaInfo info{};
  // Not zero, so that the publishing test can tell a kept time stamp from a default one.
  info.tm.sec = 3;
  info.data.length(4);
  info.data[0] = rectangle(1, 0, 0, 2, 2);   // A
  info.data[1] = rectangle(2, 1, 0, 3, 2);   // B
  info.data[2] = lShape(3);                  // L
  info.data[3] = rectangle(4, 10, 0, 11, 1); // C
  return info;
}

VORN::TimedPersonsGlobalPosition persons(std::vector<RTC::Point2D> at)
{
  VORN::TimedPersonsGlobalPosition sample{};
  // Indexing a CORBA sequence does not grow it, so the length comes first.
  sample.data.length(static_cast<CORBA::ULong>(at.size()));
  for (CORBA::ULong i = 0; i < at.size(); ++i) sample.data[i] = at[i];
  return sample;
}

std::vector<int> counts(const atlasmind::SubAreaList& areas)
{
  std::vector<int> out;
  for (const SubArea& a : areas) out.push_back(a.personCount);
  return out;
}

struct TallyCase
{
  const char* name;
  std::vector<RTC::Point2D> persons;
  std::vector<int> counts; // A, B, L, C
};

// In the mixed sample (0.5, 1) and (1.2, 1.8) go to A, the second although B holds it too; (2.9,
// 0.1) goes to B, (10.9, 0.9) to C, and the other two nowhere: 2, 1, 0, 1.
const TallyCase tallyCases[] = {
  {"in both overlapping areas counts for the first only", {{1.5, 1}}, {1, 0, 0, 0}},
  {"only in the later of the overlapping areas", {{2.5, 1}}, {0, 1, 0, 0}},
  {"outside every area counts nowhere", {{50, 50}, {-1, -1}}, {0, 0, 0, 0}},
  {"two at the same position both count", {{0.5, 0.5}, {0.5, 0.5}}, {2, 0, 0, 0}},
  {"inside the non-convex area goes to the later area that accepts it", {{10.5, 0.5}}, {0, 0, 0, 1}},
  {"inside the non-convex area only counts nowhere", {{11.5, 0.5}, {10.5, 1.5}}, {0, 0, 0, 0}},
  {"no persons gives zero everywhere", {}, {0, 0, 0, 0}},
  {"a mixed sample", {{0.5, 1}, {2.9, 0.1}, {1.2, 1.8}, {11.5, 0.5}, {10.9, 0.9}, {7, 7}}, {2, 1, 0, 1}},
};

TEST(tally, EachPersonCountsForTheFirstAreaThatContainsIt)
{
  for (const TallyCase& c : tallyCases) {
    SCOPED_TRACE(c.name);
    atlasmind::SubAreaList areas(atlasmind::makeSubAreas(site()));
    // Starting from 9 shows that counting replaces the old number instead of adding to it: the row
    // with no persons must end at 0.
    ASSERT_EQ(counts(areas), (std::vector<int>{9, 9, 9, 9})); // the file's populations
    atlasmind::countPersons(persons(c.persons), areas);
    EXPECT_EQ(counts(areas), c.counts);
  }
}

TEST(tally, PublishingWritesOnlyThePopulationsByPosition)
{
  atlasmind::AreaSnapshots snapshots;
  snapshots.load(atlasmind::areaShapesOf(site()));
  atlasmind::SubAreaList areas(atlasmind::makeSubAreas(site()));
  atlasmind::countPersons(persons({{0.5, 1}, {2.9, 0.1}, {2.8, 0.2}}), areas);
  atlasmind::publishPopulations(areas, snapshots);

  // The _var owns the copy and info only refers into it, so reply has to stay alive while info is
  // read.
  VORN::TimedAreaInfo_var reply = snapshots.current().copy();
  const VORN::TimedAreaInfo& info = reply.in();
  const VORN::TimedAreaInfo original = site();
  ASSERT_EQ(info.data.length(), 4u);
  // One person in A, two in B beyond x = 2; L and C go from 9 to 0.
  const CORBA::Long expected[] = {1, 2, 0, 0};
  for (CORBA::ULong i = 0; i < 4; ++i) {
    EXPECT_EQ(info.data[i].population, expected[i]);
    EXPECT_EQ(info.data[i].id, original.data[i].id);
    EXPECT_EQ(info.data[i].vertexes.length(), original.data[i].vertexes.length());
    EXPECT_EQ(info.data[i].links.length(), original.data[i].links.length());
  }
  EXPECT_EQ(info.tm.sec, 3u);
}

TEST(tally, ListsOfDifferentLengthsPublishNothing)
{
  atlasmind::AreaSnapshots snapshots;
  snapshots.load(atlasmind::areaShapesOf(site()));
  std::vector<SubArea> shorter = atlasmind::makeSubAreas(site());
  // Three areas against four shapes. A would get 1 if the matching front part were still written.
  shorter.pop_back();
  atlasmind::SubAreaList areas(std::move(shorter));
  atlasmind::countPersons(persons({{0.5, 1}}), areas);
  atlasmind::publishPopulations(areas, snapshots);
  VORN::TimedAreaInfo_var info = snapshots.current().copy();
  for (CORBA::ULong i = 0; i < info->data.length(); ++i) EXPECT_EQ(info->data[i].population, 9);

  atlasmind::SubAreaList none;
  atlasmind::publishPopulations(none, snapshots);
  info = snapshots.current().copy();
  EXPECT_EQ(info->data[0].population, 9);
}

} // namespace
