// Area polygons: which corner lists count as convex, and which points they contain.
#include <SubArea.h>
#include <makeSubAreas.h>

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace {

using Corners = std::vector<Vec2>;

// Counterclockwise, and centred on (1, 0.75), the mean of its corners. Each list here is left
// open: the edge from the last corner back to the first is implied.
const Corners rectangle{{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}};
// The same corners in the opposite order, so each turn changes sign; convexity, centre and
// containment must not depend on the winding.
const Corners rectangleClockwise{{0, 0}, {0, 1.5}, {2, 1.5}, {2, 0}};
// The repeated corner adds an edge of zero length where the outline closes, which is enough to
// make the list count as not convex.
const Corners rectangleClosed{{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}, {0, 0}};
const Corners rectangleDoubledCorner{{0, 0}, {2, 0}, {2, 0}, {2, 1.5}, {0, 1.5}};
// The corner at (1, 1) turns the other way: edge (-1, 0) followed by (0, 1) has cross product -1,
// while the other five turns are positive.
const Corners lShape{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
// The middle point (1, 0) makes no turn, yet it weighs in the centre: the mean y is (0+0+0+2+2)/5
// = 0.8, not the 1 of the square's middle.
const Corners straightCorner{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
const Corners triangle{{2, 0}, {4, 0}, {2, 1.5}};

struct ShapeCase
{
  const char* name;
  Corners corners;
  bool convex;
  // Stays (0, 0) for a list that is not convex, even where a mean exists: the closed rectangle's
  // corners average (0.8, 0.6).
  Vec2 center;
};

// Rows copy the lists above, so those must be defined earlier in this file to be initialised
// first.
const ShapeCase shapeCases[] = {
  {"rectangle", rectangle, true, {1, 0.75}},
  {"rectangle, clockwise", rectangleClockwise, true, {1, 0.75}},
  {"rectangle with its first corner repeated at the end", rectangleClosed, false, {0, 0}},
  {"rectangle with a doubled corner", rectangleDoubledCorner, false, {0, 0}},
  {"L shape", lShape, false, {0, 0}},
  {"a straight corner on an edge", straightCorner, true, {1.0, 0.8}},
  {"all corners on one line", {{0, 0}, {1, 0}, {2, 0}}, true, {1, 0}},
  {"triangle", triangle, true, {8.0 / 3.0, 0.5}},
  {"no corners", {}, false, {0, 0}},
  {"one corner", {{1, 1}}, false, {0, 0}},
  {"two corners", {{0, 0}, {1, 1}}, false, {0, 0}},
};

TEST(areaPolygon, ConvexityAndCentreOfCornerLists)
{
  for (const ShapeCase& c : shapeCases) {
    SCOPED_TRACE(c.name);
    const Polygon2 p(c.corners);
    EXPECT_EQ(p.isConvex(), c.convex);
    // Compared within a few units in the last place, since centres such as 8/3 and 0.8 have no
    // exact binary form.
    EXPECT_DOUBLE_EQ(p.getCenter().x, c.center.x);
    EXPECT_DOUBLE_EQ(p.getCenter().y, c.center.y);
    // The corners are kept as given even when the shape is refused, repeated ones included.
    EXPECT_EQ(p.getVertices().size(), c.corners.size());
  }
}

struct ContainsCase
{
  const char* shape;
  // Points at one of the lists in this file, which live as long as the program; the row owns
  // nothing.
  const Corners* corners;
  double x, y;
  bool inside;
};

const Corners noCorners{};
const Corners oneCorner{{1, 1}};
// The queried point (1, 1) is the midpoint of this segment and must still count as outside,
// because two corners enclose nothing.
const Corners twoCorners{{0, 0}, {2, 2}};

// The triangle's slanted edge runs from (4, 0) to (2, 1.5), so at x = 3 its height is 0.75 and the
// point is inside. At x = 3.01 the height is 0.7425, which puts y = 0.76 just outside.
const ContainsCase containsCases[] = {
  {"rectangle", &rectangle, 1, 0.75, true}, // the centre
  {"rectangle", &rectangle, 0, 0, true},    // a corner
  {"rectangle", &rectangle, 2, 0.5, true},  // on an edge
  {"rectangle", &rectangle, 0.3, 1.2, true},
  {"rectangle", &rectangle, 2.0001, 0.5, false},
  {"rectangle", &rectangle, 3, 0, false}, // on the bottom edge's extension
  {"rectangle", &rectangle, 2, 2, false},
  {"rectangle", &rectangle, -0.5, 0.75, false},
  {"clockwise rectangle", &rectangleClockwise, 1, 0.75, true},
  {"clockwise rectangle", &rectangleClockwise, 0, 0, true},
  {"clockwise rectangle", &rectangleClockwise, 2, 0.5, true},
  {"clockwise rectangle", &rectangleClockwise, 2.0001, 0.5, false},
  {"clockwise rectangle", &rectangleClockwise, 3, 0, false},
  {"clockwise rectangle", &rectangleClockwise, 2, 2, false},
  {"closed rectangle", &rectangleClosed, 1, 0.75, false},
  {"doubled corner", &rectangleDoubledCorner, 1, 0.75, false},
  {"L shape", &lShape, 0.5, 0.5, false},
  {"L shape", &lShape, 1.5, 0.5, false},
  {"straight corner", &straightCorner, 1, 1, true},
  {"straight corner", &straightCorner, 1, 0, true},
  {"straight corner", &straightCorner, 3, 1, false},
  {"triangle", &triangle, 2.5, 0.5, true},
  {"triangle", &triangle, 3, 0.75, true}, // on the slanted edge
  {"triangle", &triangle, 3.9, 0.5, false},
  {"triangle", &triangle, 3.01, 0.76, false},
  {"no corners", &noCorners, 0, 0, false},
  {"one corner", &oneCorner, 1, 1, false},
  {"two corners", &twoCorners, 1, 1, false},
  // Persons that are nowhere: a tracker's lost person (NaN), an infinite
  // or a huge coordinate. The crossing parameter is NaN or rounds to 1
  // there, which the edge test alone lets through.
  {"rectangle", &rectangle, std::nan(""), 0.75, false},
  {"rectangle", &rectangle, 1, std::nan(""), false},
  {"rectangle", &rectangle, std::nan(""), std::nan(""), false},
  {"rectangle", &rectangle, HUGE_VAL, 0.75, false},
  {"rectangle", &rectangle, -HUGE_VAL, -HUGE_VAL, false},
  {"rectangle", &rectangle, 1e20, 1e20, false},
  {"rectangle", &rectangle, -1e20, 0.75, false},
  {"rectangle", &rectangle, 1, 1e300, false},
  {"triangle", &triangle, 1e20, 0, false},
  {"triangle", &triangle, 3, -1e18, false},
};

TEST(areaPolygon, ContainsAcceptsTheClosedConvexPolygonOnly)
{
  for (const ContainsCase& c : containsCases) {
    // Several rows share a shape name, so the trace adds the point to tell them apart.
    SCOPED_TRACE(std::string(c.shape) + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
    EXPECT_EQ(SubArea(*c.corners).contains(c.x, c.y), c.inside);
  }
}

TEST(areaPolygon, ACollinearCornerListPassesTheAngleTestButContainsNothing)
{
  // Its centre lies on every edge line, so the edge test alone would accept
  // points anywhere in the plane; an area that encloses nothing holds nobody.
  for (const Corners& corners : {Corners{{0, 0}, {1, 0}, {2, 0}}, Corners{{0, 0}, {1, 1}, {3, 3}, {2, 2}}}) {
    // The second list doubles back from (3, 3) to (2, 2), so the corners need not run in order
    // along the line.
    const SubArea line(corners);
    EXPECT_TRUE(line.isConvex());
    // For the first list (1, 0) is both a corner and the centre, and even that is not contained.
    EXPECT_FALSE(line.contains(1, 0));
    EXPECT_FALSE(line.contains(0.5, 1));
    EXPECT_FALSE(line.contains(-40, 17));
  }
}

// The ids 20, 7, 10 are unsorted on purpose of the check: results must follow the input position,
// not the id.
TEST(areaSubAreas, OneSubAreaPerAreaInOrderStartingWithThePopulation)
{
  VORN::TimedAreaInfo info{};
  // A sequence has to be given its length before its elements may be indexed; the same goes for
  // each vertexes below.
  info.data.length(3);
  info.data[0].id = 20;
  info.data[0].population = 5;
  info.data[0].vertexes.length(3);
  const double tri[][2] = {{2, 0}, {4, 0}, {2, 1.5}};
  for (CORBA::ULong j = 0; j < 3; ++j) info.data[0].vertexes[j].x = tri[j][0], info.data[0].vertexes[j].y = tri[j][1];
  info.data[1].id = 7; // no vertices
  info.data[1].population = 0;
  info.data[2].id = 10;
  // A negative population is passed through unchanged, neither clamped nor refused.
  info.data[2].population = -2;
  info.data[2].vertexes.length(4);
  const double rect[][2] = {{0, 0}, {2, 0}, {2, 1.5}, {0, 1.5}};
  for (CORBA::ULong j = 0; j < 4; ++j) info.data[2].vertexes[j].x = rect[j][0], info.data[2].vertexes[j].y = rect[j][1];

  const std::vector<SubArea> areas = atlasmind::makeSubAreas(info);
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].personCount, 5);
  EXPECT_EQ(areas[1].personCount, 0);
  EXPECT_EQ(areas[2].personCount, -2);
  ASSERT_EQ(areas[0].getVertices().size(), 3u);
  EXPECT_EQ(areas[0].getVertices()[2].y, 1.5);
  EXPECT_TRUE(areas[0].contains(2.5, 0.5));
  // An area without vertices still gets its place in the result, so positions stay aligned with
  // the input, but it contains nothing.
  EXPECT_FALSE(areas[1].contains(0, 0));
  EXPECT_TRUE(areas[2].contains(1, 0.75));
  // This point is inside the triangle of areas[0], so shapes attached to the wrong area would show
  // up here.
  EXPECT_FALSE(areas[2].contains(2.5, 0.5));
}

} // namespace
