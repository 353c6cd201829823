// A point or a vector in the plane of the site.
#pragma once

struct Vec2
{
  double x;
  double y;

  Vec2() : x(0.0), y(0.0) {}
  Vec2(double xValue, double yValue) : x(xValue), y(yValue) {}

  double length() const;
  // Scales to unit length; a zero vector stays zero.
  void normalize();
  double dot(const Vec2& other) const;
};

inline Vec2 operator-(const Vec2& a, const Vec2& b)
{
  return Vec2(a.x - b.x, a.y - b.y);
}
