#include "Polygon2.h"

#include "Segment2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kPi = 3.141592653589793;
// Taken as a single-precision constant: 9.999999747378752e-05 as a double.
constexpr float kAngleTolerance = 0.0001f;
} // namespace

Polygon2::Polygon2(const std::vector<Vec2>& corners)
  : vertices(corners), convex(false), center(), flat(false), box{0.0, 0.0, 0.0, 0.0}
{
  convex = checkConvex();
  if (convex) {
    computeCenter();
    flat = enclosesNoArea();
  }
  computeBox();
}

double Polygon2::boxMargin(double largestMagnitude, double largerSide)
{
  return std::ldexp(std::max(largestMagnitude, largerSide), -24);
}

void Polygon2::computeBox()
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (vertices.empty()) {
    box = Box{nan, nan, nan, nan};
    return;
  }
  box = Box{vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
  double largest = 0.0;
  for (const Vec2& v : vertices) {
    if (std::isnan(v.x) || std::isnan(v.y)) {
      box = Box{nan, nan, nan, nan};
      return;
    }
    box.x0 = std::min(box.x0, v.x);
    box.y0 = std::min(box.y0, v.y);
    box.x1 = std::max(box.x1, v.x);
    box.y1 = std::max(box.y1, v.y);
    largest = std::max({largest, std::fabs(v.x), std::fabs(v.y)});
  }
  const double margin = boxMargin(largest, std::max(box.x1 - box.x0, box.y1 - box.y0));
  box = Box{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
}

// Corners that all lie on one line pass the angle test, but their centre then
// lies on every edge line, so no edge would ever exclude a point: such a list
// would take every person anywhere. It encloses nothing, so it contains nothing.
bool Polygon2::enclosesNoArea() const
{
  double twiceArea = 0.0;
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = vertices[i];
    const Vec2& b = i + 1 < n ? vertices[i + 1] : vertices[0];
    twiceArea = twiceArea + (a.x * b.y - b.x * a.y);
  }
  return twiceArea == 0.0;
}

// The corner angles of a convex polygon add up to (n - 2) * pi; every reflex
// corner lowers the sum, and a zero-length edge replaces a corner angle by two
// right angles. A NaN sum passes.
bool Polygon2::checkConvex() const
{
  const std::size_t n = vertices.size();
  if (n < 3) return false;
  std::vector<Vec2> p(vertices);
  p.push_back(vertices[0]);
  p.push_back(vertices[1]);
  double sum = 0.0;
  for (std::size_t i = 1; i <= n; ++i) {
    Vec2 u = p[i - 1] - p[i];
    Vec2 w = p[i + 1] - p[i];
    u.normalize();
    w.normalize();
    sum = sum + std::acos(u.dot(w));
  }
  const double threshold =
    static_cast<double>(n - 2) * kPi - static_cast<double>(n) * static_cast<double>(kAngleTolerance);
  return !(threshold > sum);
}

void Polygon2::computeCenter()
{
  double sumX = 0.0;
  double sumY = 0.0;
  for (const Vec2& v : vertices) {
    sumX = sumX + v.x;
    sumY = sumY + v.y;
  }
  const double n = static_cast<double>(vertices.size());
  center = Vec2(sumX / n, sumY / n);
}

bool Polygon2::contains(double x, double y) const
{
  if (!convex || flat) return false;
  // Also false for a NaN coordinate; an infinite one lies outside every
  // box with finite bounds and is refused here too.
  if (!std::isfinite(x) || !std::isfinite(y) || !inBox(x, y)) return false;
  const Segment2 toCenter(x, y, center.x - x, center.y - y);
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& next = i + 1 < n ? vertices[i + 1] : vertices[0];
    const double t = toCenter.crossingParam(Segment2::fromPoints(vertices[i], next));
    if (0.0 < t && t < 1.0) return false;
  }
  return true;
}
