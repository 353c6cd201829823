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
  // the centre must cross no edge line strictly between its ends. A point
  // with a coordinate that is not finite, or outside the corners' box widened
  // by boxMargin(), is never inside: there the crossing parameter is NaN or
  // rounds to 1, which the test would let through. Within the widened box
  // the test alone decides.
  bool contains(double x, double y) const;

  // The corners' box widened by the margin on every side; NaN bounds (a NaN
  // corner) contain no point.
  struct Box
  {
    double x0, y0, x1, y1;
  };
  const Box& getBox() const { return box; }
  bool inBox(double x, double y) const { return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1; }
  // The widening: far more than the test's rounding error over the box, far
  // less than any distance a site measures (2^-24 of the corners' largest
  // magnitude or the box's larger side, whichever is larger).
  static double boxMargin(double largestMagnitude, double largerSide);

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
  void computeBox();

  std::vector<Vec2> vertices; // first corner not repeated at the end
  bool convex;
  Vec2 center;
  bool flat; // convex, but all corners on one line: contains nothing
  Box box;
};
