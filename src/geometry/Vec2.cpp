/*
 * Euclidean length, scaling and dot product; squares of huge components overflow to an infinite
 * length.
 */
#include "Vec2.h"

#include <cmath>

double Vec2::length() const
{
  return std::sqrt(x * x + y * y);
}

void Vec2::normalize()
{
  const double l = length();
  if (l != 0.0) {
    x = x / l;
    y = y / l;
  }
}

double Vec2::dot(const Vec2& other) const
{
  return x * other.x + y * other.y;
}
