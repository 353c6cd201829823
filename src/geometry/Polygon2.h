// An area polygon that answers whether a point lies inside it.
#pragma once

#include "Vec2.h"

#include <vector>

// Only convex corner lists (in either direction) that enclose some area
// contain points; any other list, including one with fewer than three
// corners, two equal consecutive corners, or all corners on one line,
// contains nothing.
class Polygon2
{
public:
  explicit Polygon2(const std::vector<Vec2>& corners);
  Polygon2(const Polygon2&) = default;
  Polygon2(Polygon2&&) = default;
  Polygon2& operator=(const Polygon2&) = default;
  Polygon2& operator=(Polygon2&&) = default;
  virtual ~Polygon2() = default;

  // Closed polygon membership, up to rounding: the segment from the point to
  // the centre must cross no edge line strictly between its ends.
  bool contains(double x, double y) const;

  const std::vector<Vec2>& getVertices() const { return vertices; }
  bool isConvex() const { return convex; }
  // Convex by the angle test, but with all corners on one line.
  bool isFlat() const { return flat; }
  // Mean of the corners when convex, (0, 0) otherwise.
  const Vec2& getCenter() const { return center; }

private:
  bool checkConvex() const;
  void computeCenter();
  bool enclosesNoArea() const;

  std::vector<Vec2> vertices; // first corner not repeated at the end
  bool convex;
  Vec2 center;
  bool flat; // convex, but all corners on one line: contains nothing
};
