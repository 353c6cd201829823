// A directed segment start + t * dir, t in [0, 1]; for any t, its line.
#pragma once

#include "Vec2.h"

struct Segment2
{
  Vec2 dir; // end point minus start point
  Vec2 start;

  Segment2() = default;
  Segment2(double startX, double startY, double dirX, double dirY) : dir(dirX, dirY), start(startX, startY) {}

  static Segment2 fromPoints(const Vec2& p1, const Vec2& p2);

  // The t at which this segment's line meets the line of other. Parallel
  // lines give an infinity; the same line, or an other of zero length, give
  // NaN. Callers compare so that such values count as no crossing.
  double crossingParam(const Segment2& other) const;
};
