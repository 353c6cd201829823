// Points, vectors, the crossing of two segments' lines, and the plane rules
// of a convex area where they are subtle.
#include <Polygon2.h>
#include <Segment2.h>
#include <Vec2.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the vector, segment and polygon code on small inputs whose answers can be worked out by
// hand. The first two tests state their values inline. The other two loop over a table, build the
// shapes afresh for each row and name that row in a failure through SCOPED_TRACE, so a new case
// needs only a new row. No state passes from one row to the next.
TEST(geometry, NormalizeScalesToUnitLengthAndLeavesZeroAlone)
{
  // A 3-4-5 triangle keeps the length exact, so it is compared with ==. The unit components 0.6
  // and 0.8 have no exact binary form and are allowed the few units of rounding that
  // EXPECT_DOUBLE_EQ accepts.
  Vec2 v(3, 4);
  EXPECT_EQ(v.length(), 5.0);
  v.normalize();
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_DOUBLE_EQ(v.y, 0.8);
  Vec2 zero;
  // Dividing by a length of zero would give NaN here, and NaN would fail both equality checks
  // below.
  zero.normalize();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.y, 0.0);
  EXPECT_EQ(Vec2(1, 2).dot(Vec2(3, -4)), -5.0);
}

TEST(geometry, SegmentsAreBuiltFromPointsOrFromStartThenDirection)
{
  // The direction is end minus start and keeps its full length: (4 - 1, 6 - 2) = (3, 4), not a
  // unit vector.
  const Segment2 s = Segment2::fromPoints(Vec2(1, 2), Vec2(4, 6));
  EXPECT_EQ(s.start.x, 1.0);
  EXPECT_EQ(s.start.y, 2.0);
  EXPECT_EQ(s.dir.x, 3.0);
  EXPECT_EQ(s.dir.y, 4.0);
  // The last two numbers are the direction itself, not an end point. Taken as an end point, (3, 4)
  // would give a direction of (2, 2) and the check on dir.y would fail.
  const Segment2 t(1, 2, 3, 4);
  EXPECT_EQ(t.start.x, 1.0);
  EXPECT_EQ(t.dir.y, 4.0);
  const Segment2 none;
  EXPECT_EQ(none.start.x, 0.0);
  EXPECT_EQ(none.dir.x, 0.0);
}

// NaN never compares equal, even to itself, so the expected class of result is stored apart from
// its value.
enum class Kind { Finite, Infinite, NaN };

struct CrossingCase
{
  const char* name;
  Vec2 s1, s2, t1, t2;
  Kind kind;
  // Compared only when kind is Finite; the rows of the other kinds hold a filler 0.
  double t;
};

// In the first row the point is (4t, 0) and the other line is x = 1, so 4t = 1 and t = 0.25.
// Parallel lines that lie apart must give an infinity, while coincident lines or a zero-length
// other segment have no single crossing and must give NaN.
const CrossingCase crossingCases[] = {
  {"crossing at a quarter", {0, 0}, {4, 0}, {1, -1}, {1, 1}, Kind::Finite, 0.25},
  {"crossing beyond the end", {0, 0}, {1, 0}, {3, -1}, {3, 1}, Kind::Finite, 3.0},
  {"crossing before the start", {2, 2}, {3, 3}, {0, 5}, {5, 0}, Kind::Finite, 0.5},
  {"the other's direction does not matter", {0, 0}, {4, 0}, {1, 1}, {1, -1}, Kind::Finite, 0.25},
  {"parallel lines", {0, 0}, {1, 0}, {0, 1}, {2, 1}, Kind::Infinite, 0},
  {"the same line", {0, 0}, {1, 0}, {0, 0}, {2, 0}, Kind::NaN, 0},
  {"the other has zero length", {0, 0}, {1, 0}, {5, 5}, {5, 5}, Kind::NaN, 0},
};

TEST(geometry, CrossingParamIsWhereThisSegmentsLineMeetsTheOthers)
{
  for (const CrossingCase& c : crossingCases) {
    SCOPED_TRACE(c.name);
    // The parameter counts in lengths of the first segment, 0 at s1 and 1 at s2, and is not
    // clamped to that range: the second row expects 3.0.
    const double t = Segment2::fromPoints(c.s1, c.s2).crossingParam(Segment2::fromPoints(c.t1, c.t2));
    switch (c.kind) {
    case Kind::Finite: EXPECT_DOUBLE_EQ(t, c.t); break;
    case Kind::Infinite: EXPECT_TRUE(std::isinf(t)) << t; break;
    case Kind::NaN: EXPECT_TRUE(std::isnan(t)) << t; break;
    }
  }
}

struct PlaneCase
{
  const char* name;
  // Corners are listed in order around the area, and the table has both windings, so the test must
  // not depend on which side of an edge is inside.
  std::vector<Vec2> corners;
  Vec2 point;
  // For the sliver rows, the upper edge at x = 5 is half of 1e-6 high, so 2.5e-7 is inside and
  // 6e-7 is not. Corners all on one line, or one given twice in a row, make an area that contains
  // nothing, even where the point looks enclosed.
  bool inside;
};

// Every ordered comparison with NaN is false, so a containment test that only looks for a reason
// to reject would accept such a point. The rows using these constants expect false.
const double nan = std::nan("");
const double inf = INFINITY;

// Membership is closed (edges and corners belong to the area) and exact up to
// rounding far below any distance a site measures, near the origin and far
// from it alike.
const PlaneCase planeCases[] = {
  {"centre", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.5, 0.5}, true},
  {"on an edge", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 0.5}, true},
  {"on a corner", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 1}, true},
  {"just beyond an edge", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1 + 1e-9, 0.5}, false},
  {"just beyond a corner, on the diagonal", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1 + 1e-9, 1 + 1e-9}, false},
  {"on an edge, clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {0.5, 0}, true},
  {"just beyond an edge, clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {0.5, -1e-9}, false},
  {"the shared edge, left area", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1, 0.25}, true},
  {"the shared edge, right area", {{1, 0}, {2, 0}, {2, 1}, {1, 1}}, {1, 0.25}, true},
  {"at a straight corner", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.5, 0}, true},
  {"just outside a straight corner", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.5, -1e-9}, false},
  {"inside beside a straight corner", {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.5, 1e-9}, true},
  {"all corners on one line", {{0, 0}, {1, 0}, {2, 0}}, {1, 0}, false},
  {"a repeated corner", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.5, 0.5}, false},
  {"a thin sliver, inside", {{0, 0}, {10, 0}, {10, 1e-6}}, {5, 2.5e-7}, true},
  {"a thin sliver, above it", {{0, 0}, {10, 0}, {10, 1e-6}}, {5, 6e-7}, false},
  {"far away: centre", {{1e6, 1e6}, {1e6 + 1, 1e6}, {1e6 + 1, 1e6 + 1}, {1e6, 1e6 + 1}}, {1e6 + 0.5, 1e6 + 0.5}, true},
  {"far away: on an edge",
   {{1e6, 1e6}, {1e6 + 1, 1e6}, {1e6 + 1, 1e6 + 1}, {1e6, 1e6 + 1}},
   {1e6 + 1, 1e6 + 0.5},
   true},
  {"far away: a millimetre beyond",
   {{1e6, 1e6}, {1e6 + 1, 1e6}, {1e6 + 1, 1e6 + 1}, {1e6, 1e6 + 1}},
   {1e6 + 1.001, 1e6 + 0.5},
   false},
  {"very far away: a metre beyond",
   {{1e9, 1e9}, {1e9 + 10, 1e9}, {1e9 + 10, 1e9 + 10}, {1e9, 1e9 + 10}},
   {1e9 + 11, 1e9 + 5},
   false},
  {"very far away: centre",
   {{1e9, 1e9}, {1e9 + 10, 1e9}, {1e9 + 10, 1e9 + 10}, {1e9, 1e9 + 10}},
   {1e9 + 5, 1e9 + 5},
   true},
  {"negative far away: on a corner",
   {{-1e7, -1e7}, {-1e7 + 2, -1e7}, {-1e7 + 2, -1e7 + 2}, {-1e7, -1e7 + 2}},
   {-1e7, -1e7},
   true},
  {"a point that is not a number", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {nan, 0.5}, false},
  {"a point at infinity", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {inf, 0.5}, false},
  {"a corner that is not a number", {{0, 0}, {1, 0}, {nan, 1}, {0, 1}}, {0.5, 0.5}, false},
};

TEST(geometry, ConvexAreasContainTheirClosedInsideExactlyFarFromTheOriginToo)
{
  for (const PlaneCase& c : planeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Polygon2(c.corners).contains(c.point.x, c.point.y), c.inside);
  }
}

} // namespace
