/*
 * Builds a segment from two points and meets two lines through the unit normal of one.
 */
#include "Segment2.h"

Segment2 Segment2::fromPoints(const Vec2& p1, const Vec2& p2)
{
  return Segment2(p1.x, p1.y, p2.x - p1.x, p2.y - p1.y);
}

double Segment2::crossingParam(const Segment2& other) const
{
  Vec2 n(-other.dir.y, other.dir.x);
  n.normalize();
  const double c = -n.dot(other.start);
  return -(n.dot(start) + c) / n.dot(dir);
}
