// The common part of two convex polygons.
#pragma once

#include "Vec2.h"

#include <vector>

namespace atlasmind {

// Twice the signed area: positive for corners counter-clockwise.
double twiceSignedArea(const std::vector<Vec2>& corners);

// The corners of the region both convex corner lists enclose (either
// direction each), counter-clockwise; empty when they share no area. Lists
// that are not convex give meaningless results: callers test convexity first.
std::vector<Vec2> convexOverlap(const std::vector<Vec2>& a, const std::vector<Vec2>& b);

// How thick a region is: twice its area over its perimeter. About the width
// of a sliver and half the side of a square, so a sliver thinner than a
// tolerance along a shared edge can be told from a real overlap.
double thickness(const std::vector<Vec2>& corners);

// The mean of the corners: inside any convex region with an inside.
Vec2 meanCorner(const std::vector<Vec2>& corners);

} // namespace atlasmind
