// Points, vectors and the crossing of two segments' lines.
#include <Segment2.h>
#include <Vec2.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(geometry, NormalizeScalesToUnitLengthAndLeavesZeroAlone)
{
  Vec2 v(3, 4);
  EXPECT_EQ(v.length(), 5.0);
  v.normalize();
  EXPECT_DOUBLE_EQ(v.x, 0.6);
  EXPECT_DOUBLE_EQ(v.y, 0.8);
  Vec2 zero;
  zero.normalize();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.y, 0.0);
  EXPECT_EQ(Vec2(1, 2).dot(Vec2(3, -4)), -5.0);
}

TEST(geometry, SegmentsAreBuiltFromPointsOrFromStartThenDirection)
{
  const Segment2 s = Segment2::fromPoints(Vec2(1, 2), Vec2(4, 6));
  EXPECT_EQ(s.start.x, 1.0);
  EXPECT_EQ(s.start.y, 2.0);
  EXPECT_EQ(s.dir.x, 3.0);
  EXPECT_EQ(s.dir.y, 4.0);
  const Segment2 t(1, 2, 3, 4);
  EXPECT_EQ(t.start.x, 1.0);
  EXPECT_EQ(t.dir.y, 4.0);
  const Segment2 none;
  EXPECT_EQ(none.start.x, 0.0);
  EXPECT_EQ(none.dir.x, 0.0);
}

enum class Kind { Finite, Infinite, NaN };

struct CrossingCase
{
  const char* name;
  Vec2 s1, s2, t1, t2;
  Kind kind;
  double t;
};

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
    const double t = Segment2::fromPoints(c.s1, c.s2).crossingParam(Segment2::fromPoints(c.t1, c.t2));
    switch (c.kind) {
    case Kind::Finite: EXPECT_DOUBLE_EQ(t, c.t); break;
    case Kind::Infinite: EXPECT_TRUE(std::isinf(t)) << t; break;
    case Kind::NaN: EXPECT_TRUE(std::isnan(t)) << t; break;
    }
  }
}

} // namespace
