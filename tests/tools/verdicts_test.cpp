// Verdicts on edited areas, and the file the editor writes, read back by the
// component's own loader.
#include "EditedSite.h"
#include "Verdicts.h"

#include <AreaMapLoader.h>
#include <Polygon2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace atlasmind::site;

namespace {

// One area as a test writes it: each corner is an {x, y} pair, and links hold the ids of the areas
// linked to. Links default to none, so a shape needs only an id and corners.
struct AreaGiven
{
  CORBA::Long id;
  std::vector<std::vector<double>> corners;
  std::vector<CORBA::Long> links = {};
};

// Turns the short form into the record type that the judging and writing code takes. CORBA
// sequences do not grow on indexing, so each length is set before its elements are filled.
VORN::TimedAreaInfo areasOf(const std::vector<AreaGiven>& given)
{
  VORN::TimedAreaInfo info{};
  info.data.length(static_cast<CORBA::ULong>(given.size()));
  for (std::size_t i = 0; i < given.size(); ++i) {
    auto& a = info.data[static_cast<CORBA::ULong>(i)];
    a.id = given[i].id;
    // A value other than zero lets the read-back test tell a population written as zero from one
    // copied through.
    a.population = 7;
    a.vertexes.length(static_cast<CORBA::ULong>(given[i].corners.size()));
    for (std::size_t j = 0; j < given[i].corners.size(); ++j) {
      a.vertexes[static_cast<CORBA::ULong>(j)].x = given[i].corners[j][0];
      a.vertexes[static_cast<CORBA::ULong>(j)].y = given[i].corners[j][1];
    }
    a.links.length(static_cast<CORBA::ULong>(given[i].links.size()));
    for (std::size_t k = 0; k < given[i].links.size(); ++k) {
      auto& l = a.links[static_cast<CORBA::ULong>(k)];
      l.id = given[i].links[k];
      l.boder.p1.x = 0.5;
      l.boder.p1.y = 0.25;
      l.boder.p2.x = 1.5;
      l.boder.p2.y = 0.25;
    }
  }
  return info;
}

// Every field of every finding, one line each: "kind[corners](other)@point: text",
// the corners 0-based as stored, the other record and the point only where set.
std::string describe(const AreaVerdict& v)
{
  std::string out;
  for (const Finding& f : v.findings) {
    out += f.kind;
    if (!f.corners.empty()) {
      out += "[";
      for (std::size_t i = 0; i < f.corners.size(); ++i) out += (i > 0 ? "," : "") + std::to_string(f.corners[i]);
      out += "]";
    }
    // Record 0 is a valid other, so only a negative number means none.
    if (f.other >= 0) out += "(" + std::to_string(f.other) + ")";
    if (f.hasPoint) out += "@" + formatReal(f.point.x) + "," + formatReal(f.point.y);
    out += ": " + f.text + "\n";
  }
  return out;
}

// One outline with the verdict expected of it: whether persons are counted in it, and the full
// text describe gives, empty when nothing is found.
struct ShapeCase
{
  const char* name;
  std::vector<std::vector<double>> corners;
  bool counts;
  const char* findings;
};

// Each shape is judged alone, so no second area can add findings. The whole description is
// compared, so an extra finding fails as well as a missing one.
TEST(ToolVerdicts, EachPolygonIsJudgedByTheComponentsOwnTest)
{
  const std::string never = "; the component never counts persons in it\n";
  // Corners in brackets count from 0 and those in the text from 1, so [3] goes with corner 4. In
  // the L shape the outline runs (2, 1), (1, 1), (1, 2): the cross product of the two edges is -1,
  // while the other corners give positive values. Run clockwise, the signs swap and the same point
  // is still the odd one. The star's corners turn one way throughout, so it has no reflex corner
  // and is known by its two full turns.
  const ShapeCase cases[] = {
    {"rectangle", {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}}, true, ""},
    {"rectangle, clockwise", {{0, 0}, {0, 1.5}, {2, 1.5}, {2, 0}}, true, ""},
    {"triangle", {{2, 0}, {4, 0}, {2, 1.5}}, true, ""},
    {"a straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, true, ""},
    {"first corner repeated at the end",
     {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}, {0, 0}},
     false,
     "not-convex: is not convex; the component never counts persons in it\n"
     "equal-corners[0,4]@0,0: its last corner repeats its first, (0, 0): the outline closes by itself, so leave the "
     "last "
     "corner out\n"},
    {"a corner repeated in the middle",
     {{0, 0}, {2, 0}, {2, 0}, {2, 1.5}, {0, 1.5}},
     false,
     "not-convex: is not convex; the component never counts persons in it\n"
     "equal-corners[1,2]@2,0: corners 2 and 3 are the same point (2, 0)\n"},
    {"L shape: a reflex corner",
     {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
     false,
     "not-convex: is not convex; the component never counts persons in it\n"
     "reflex-corner[3]@1,1: corner 4 at (1, 1) turns against the others (a reflex corner)\n"},
    {"L shape, clockwise",
     {{0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 0}, {0, 0}},
     false,
     "not-convex: is not convex; the component never counts persons in it\n"
     "reflex-corner[2]@1,1: corner 3 at (1, 1) turns against the others (a reflex corner)\n"},
    {"a star: the outline winds twice",
     {{0, 3}, {1.76, -2.43}, {-2.85, 0.93}, {2.85, 0.93}, {-1.76, -2.43}},
     false,
     "not-convex: is not convex; the component never counts persons in it\n"
     "crossing: its outline crosses itself or winds around more than once\n"},
    {"flat: all corners on one line",
     {{0, 0}, {1, 0}, {2, 0}},
     false,
     "no-area: all its corners lie on one line, so it encloses no area; the component never counts persons in "
     "it\n"},
    {"two corners",
     {{0, 0}, {1, 1}},
     false,
     "few-corners: has 2 corners, fewer than an area needs (3); the component never counts persons in it\n"},
    {"one corner",
     {{0, 0}},
     false,
     "few-corners: has 1 corner, fewer than an area needs (3); the component never counts persons in it\n"},
    {"no corners",
     {},
     false,
     "few-corners: has 0 corners, fewer than an area needs (3); the component never counts persons in it\n"},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdicts = judgeAreas(areasOf({{1, c.corners}}), 0.001);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].id, 1);
    EXPECT_EQ(verdicts[0].counts(), c.counts);
    EXPECT_EQ(describe(verdicts[0]), c.findings);
    // The verdict is the component's: it counts a person at the centre of
    // the corners' box exactly when the verdict says it counts.
    std::vector<Vec2> corners;
    // The starting values lie outside the coordinates used here. With no corners they stay and
    // average to (0, 0), a point that must not be contained either.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : c.corners) {
      corners.emplace_back(p[0], p[1]);
      minX = std::min(minX, p[0]), maxX = std::max(maxX, p[0]), minY = std::min(minY, p[1]),
      maxY = std::max(maxY, p[1]);
    }
    // The triangle's box spans 2 to 4 and 0 to 1.5, and its centre (3, 0.75) lies exactly on the
    // slanted side, so a point on an edge has to count as inside. The L shape's centre (1, 1) is
    // its reflex corner and must be refused, as the outline is not convex.
    EXPECT_EQ(Polygon2(corners).contains((minX + maxX) / 2, (minY + maxY) / 2), c.counts);
  }
}

// Each case gives a list of areas and, in record order, the full description expected for each.
// Order matters: the earlier of two overlapping areas takes the persons, so the two are told
// different things.
TEST(ToolVerdicts, FindingsThatInvolveSeveralAreas)
{
  // What the two areas of an overlap around (1.5, 1.5) are told.
  const char* const overlappedAt15 = "overlapped(1)@1.5,1.5: overlaps area 20 (record 2), which comes later: "
                                     "persons in the overlap (such as one at (1.5, 1.5)) count here\n";
  // The number in brackets is the record's index from 0, while the text numbers records from 1.
  // The first case overlaps in the square from (1, 1) to (2, 2), with its centre at (1.5, 1.5);
  // the inner area of the second case is that same square, so both cases share these texts.
  const char* const overlapAt15 = "overlap(0)@1.5,1.5: overlaps area 10 (record 1), which comes earlier and so "
                                  "takes the persons in the overlap (such as one at (1.5, 1.5))\n";
  // The tolerance of 0.001 lies between the two slivers: one is 2 - 1.9995 = 0.0005 wide and is
  // passed over, the other 2 - 1.99 = 0.01 wide and is reported at its middle, x = 1.995. In the
  // last case a link from 5 to 5 is taken as the area itself although record 3 has that id too,
  // and the repeated id is told to the later record only.
  struct Case
  {
    const char* name;
    std::vector<AreaGiven> areas;
    std::vector<const char*> findings; // per area
  } cases[] = {
    {"an overlap: the earlier area takes the persons",
     {{10, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {20, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}},
     {overlappedAt15, overlapAt15}},
    {"one area inside another",
     {{10, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {20, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}}},
     {overlappedAt15, overlapAt15}},
    {"sharing an edge is no overlap",
     {{10, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {20, {{2, 0}, {3, 0}, {3, 2}, {2, 2}}}},
     {"", ""}},
    {"a sliver thinner than the tolerance is no overlap",
     {{10, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {20, {{1.9995, 0}, {3, 0}, {3, 2}, {1.9995, 2}}}},
     {"", ""}},
    {"a sliver thicker than the tolerance is one",
     {{10, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}}, {20, {{1.99, 0}, {3, 0}, {3, 2}, {1.99, 2}}}},
     {"overlapped(1)@1.995,1: overlaps area 20 (record 2), which comes later: "
      "persons in the overlap (such as one at (1.995, 1)) count here\n",
      "overlap(0)@1.995,1: overlaps area 10 (record 1), which comes earlier and so "
      "takes the persons in the overlap (such as one at (1.995, 1))\n"}},
    {"an area that never counts overlaps nothing",
     {{10, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}}, {20, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}}},
     {"not-convex: is not convex; the component never counts persons in it\n"
      "equal-corners[0,4]@0,0: its last corner repeats its first, (0, 0): "
      "the outline closes by itself, so leave the last corner out\n",
      ""}},
    {"ids repeated, and links to no area and to the area itself",
     {{5, {{0, 0}, {1, 0}, {1, 1}}, {5, 9}}, {6, {{2, 0}, {3, 0}, {3, 1}}}, {5, {{4, 0}, {5, 0}, {5, 1}}, {6}}},
     {"link-self: link 1 of 2 names the area itself\nlink-unknown: link 2 of 2 names area 9, which no area has\n", "",
      "duplicate-id(0): its id 5 is the id of record 1 too; a link to 5 cannot say which one it means\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verdicts = judgeAreas(areasOf(c.areas), 0.001);
    ASSERT_EQ(verdicts.size(), c.findings.size());
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_EQ(verdicts[i].id, c.areas[i].id) << "area " << i;
      EXPECT_EQ(describe(verdicts[i]), c.findings[i]) << "area " << i;
    }
  }
  // The point an overlap names is one the earlier area takes.
  const auto overlap = judgeAreas(areasOf(cases[0].areas), 0.001);
  const Finding& f = overlap[1].findings[0];
  ASSERT_TRUE(f.hasPoint);
  EXPECT_EQ(f.other, 0);
  EXPECT_TRUE(Polygon2({{0, 0}, {2, 0}, {2, 2}, {0, 2}}).contains(f.point.x, f.point.y));
}

// The lines and columns named are those of the file the site would be saved as. The site holds a
// link to area 4, which does not exist, an outline of two corners and an id used twice. The
// repeated id is reported once with both records, where judgeAreas tells it to the later one.
TEST(ToolVerdicts, CheckLinesAreWhatCheckSaysOfTheSavedFile)
{
  Site site;
  site.map.mapconfig.width = 1;
  site.map.mapconfig.height = 1;
  site.map.mapconfig.xScale = site.map.mapconfig.yScale = 1;
  site.map.cells.length(1);
  site.map.cells[0] = 0;
  site.areas = areasOf({{3, {{0, 0}, {1, 0}, {1, 1}}, {4}}, {3, {{0, 0}, {1, 0}}}});
  const auto lines = checkLines(site);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "line 5:1: area 3 (record 1, line 5:1): link 1 of 1 names area 4, which the file does not hold");
  EXPECT_EQ(lines[1], "line 7:1: area 3 (record 2, line 7:1) has 2 vertices, fewer than a polygon needs (3); the "
                      "component never counts persons in it");
  EXPECT_EQ(lines[2], "line 7:1: area id 3 is used by 2 records: record 1 (line 5:1) and record 2 (line 7:1)");
}

// Writes a grid and areas with editedSiteText, loads the text with AreaMapLoader and compares the
// result with what went in. Reals are compared exactly, so each must be written with enough digits
// to give the same double again.
TEST(ToolEditedSite, TheComponentsLoaderReadsBackTheGridAndTheAreasWithPopulationsZero)
{
  atlasmind::AreaMapLoader example;
  example.load((std::string(ATLASMIND_EXAMPLES_DIR) + "/worked-example.dat"));
  ASSERT_TRUE(example.loaded());
  ZADU::TimedAbsoluteOGMapData grid = example.gridMap();
  // Every stored byte a grid can hold, unknown included.
  grid.mapconfig.width = 17;
  grid.mapconfig.height = 6;
  grid.mapconfig.xScale = 0.05;
  grid.mapconfig.yScale = 0.1;
  grid.mapconfig.origin.position.x = -1.35;
  // Small enough that a fixed number of decimals could lose it.
  grid.mapconfig.origin.position.y = 1e-7;
  grid.cells.length(102);
  // The 17 x 6 = 102 cells hold 0 to 100 once each and 255 once.
  for (CORBA::ULong i = 0; i < 102; ++i) grid.cells[i] = static_cast<CORBA::Octet>(i <= 100 ? i : 255);
  // The first area links to one that comes later, the third has neither corners nor links, and 1.0
  // / 3 has no short decimal form.
  VORN::TimedAreaInfo areas =
    areasOf({{20, {{0.1, 0.2}, {0.7, 0.2}, {0.7, 1.0 / 3}}, {10}}, {10, {{-1, 0}, {2.5e-3, 0}, {0, 1}}}, {30, {}}});
  // Four different values in the link's border, so that a coordinate written
  // in another's place shows.
  areas.data[0].links[0].boder.p1.x = 0.1;
  areas.data[0].links[0].boder.p1.y = 0.2;
  areas.data[0].links[0].boder.p2.x = 0.7;
  areas.data[0].links[0].boder.p2.y = 1.0 / 3;

  // mkstemp replaces the X's in place, so the name has to be a writable array.
  char name[] = "/tmp/atlasmind-edited-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loader opens it.
  std::ofstream(name) << editedSiteText(grid, areas);
  atlasmind::AreaMapLoader back;
  back.load(name);
  // Removed before the assertion, so a failed load leaves no file behind.
  std::remove(name);
  ASSERT_TRUE(back.loaded());

  const auto& c = back.gridMap().mapconfig;
  EXPECT_EQ(c.width, 17u);
  EXPECT_EQ(c.height, 6u);
  EXPECT_EQ(c.xScale, 0.05);
  EXPECT_EQ(c.yScale, 0.1);
  EXPECT_EQ(c.origin.position.x, -1.35);
  EXPECT_EQ(c.origin.position.y, 1e-7);
  ASSERT_EQ(back.gridMap().cells.length(), 102u);
  for (CORBA::ULong i = 0; i < 102; ++i) EXPECT_EQ(back.gridMap().cells[i], grid.cells[i]) << "cell " << i;

  ASSERT_EQ(back.areaInfo().data.length(), 3u);
  for (CORBA::ULong i = 0; i < 3; ++i) {
    const auto& got = back.areaInfo().data[i];
    const auto& want = areas.data[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.population, 0);
    ASSERT_EQ(got.vertexes.length(), want.vertexes.length());
    for (CORBA::ULong j = 0; j < want.vertexes.length(); ++j) {
      EXPECT_EQ(got.vertexes[j].x, want.vertexes[j].x);
      EXPECT_EQ(got.vertexes[j].y, want.vertexes[j].y);
    }
    ASSERT_EQ(got.links.length(), want.links.length());
    for (CORBA::ULong k = 0; k < want.links.length(); ++k) {
      EXPECT_EQ(got.links[k].id, want.links[k].id);
      EXPECT_EQ(got.links[k].boder.p1.x, want.links[k].boder.p1.x);
      EXPECT_EQ(got.links[k].boder.p1.y, want.links[k].boder.p1.y);
      EXPECT_EQ(got.links[k].boder.p2.x, want.links[k].boder.p2.x);
      EXPECT_EQ(got.links[k].boder.p2.y, want.links[k].boder.p2.y);
    }
  }
}

} // namespace
