/*
 * Intersects two convex polygons by cutting one with each edge line of the other, and offers
 * measures to judge the resulting region. Everything rests on orientation: both lists are first
 * turned counter-clockwise, so that "inside" means on or to the left of an edge, where cross is
 * not negative.
 */
#include "ConvexOverlap.h"

namespace atlasmind {

namespace {

double cross(const Vec2& o, const Vec2& a, const Vec2& b)
{
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

std::vector<Vec2> counterClockwise(const std::vector<Vec2>& corners)
{
  if (twiceSignedArea(corners) >= 0.0) return corners;
  return std::vector<Vec2>(corners.rbegin(), corners.rend());
}

// Where the segment p-q meets the line through a and b.
Vec2 meet(const Vec2& p, const Vec2& q, const Vec2& a, const Vec2& b)
{
  const double dp = cross(a, b, p);
  const double dq = cross(a, b, q);
  // Called only when p and q lie on different sides, so dp and dq differ and the division holds.
  // With dp = 3 and dq = -1, t is 0.75.
  const double t = dp / (dp - dq);
  return Vec2(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y));
}

} // namespace

double twiceSignedArea(const std::vector<Vec2>& corners)
{
  double sum = 0.0;
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = corners[i];
    const Vec2& b = corners[i + 1 < n ? i + 1 : 0];
    sum = sum + (a.x * b.y - b.x * a.y);
  }
  return sum;
}

// Clips a by each edge of b in turn, keeping what lies on b's inner side.
std::vector<Vec2> convexOverlap(const std::vector<Vec2>& a, const std::vector<Vec2>& b)
{
  if (a.size() < 3 || b.size() < 3) return {};
  std::vector<Vec2> region = counterClockwise(a);
  const std::vector<Vec2> clip = counterClockwise(b);
  for (std::size_t e = 0; e < clip.size() && !region.empty(); ++e) {
    const Vec2& p = clip[e];
    const Vec2& q = clip[e + 1 < clip.size() ? e + 1 : 0];
    // A repeated corner gives an edge without direction, which cannot cut anything.
    if (p.x == q.x && p.y == q.y) continue;
    std::vector<Vec2> kept;
    for (std::size_t i = 0; i < region.size(); ++i) {
      const Vec2& cur = region[i];
      const Vec2& next = region[i + 1 < region.size() ? i + 1 : 0];
      const bool curIn = cross(p, q, cur) >= 0.0;
      const bool nextIn = cross(p, q, next) >= 0.0;
      // Corner first, then crossing: this keeps the new region's corners in order.
      if (curIn) kept.push_back(cur);
      if (curIn != nextIn) kept.push_back(meet(cur, next, p, q));
    }
    region.swap(kept);
  }
  // Polygons that only touch can leave corners with zero area; the negated test also drops NaN.
  if (region.size() < 3 || !(twiceSignedArea(region) > 0.0)) return {};
  return region;
}

double thickness(const std::vector<Vec2>& corners)
{
  double perimeter = 0.0;
  const std::size_t n = corners.size();
  for (std::size_t i = 0; i < n; ++i) perimeter = perimeter + (corners[i + 1 < n ? i + 1 : 0] - corners[i]).length();
  if (!(perimeter > 0.0)) return 0.0;
  const double area = twiceSignedArea(corners);
  // A square of side 2 gives 8 / 8 = 1; a strip of 10 by 0.1 gives 2 / 20.2, about 0.099.
  return (area < 0.0 ? -area : area) / perimeter;
}

Vec2 meanCorner(const std::vector<Vec2>& corners)
{
  double x = 0.0, y = 0.0;
  for (const Vec2& c : corners) {
    x = x + c.x;
    y = y + c.y;
  }
  // The list must not be empty, or this becomes 0 / 0 and yields NaN.
  const double n = static_cast<double>(corners.size());
  return Vec2(x / n, y / n);
}

} // namespace atlasmind
