// Border links from geometry: where two area outlines share a piece of edge,
// each area gets a link to the other along that piece.
#pragma once

#include "Vec2.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace atlasmind {

struct BorderLink
{
  std::size_t neighbour; // index of the other outline
  Vec2 p1, p2;           // the shared piece, in the direction of this outline's edge
};

// Two edges share a piece when each one's end points lie within `tolerance`
// of the other's line and they overlap by more than `tolerance` along it, so
// outlines that touch at a corner only share nothing. A border ends at a
// corner of this outline or of the neighbour, taken as it is (this outline's
// own corner when both lie within `tolerance` of each other), so exactly
// shared edges give borders that are exact reverses of each other. Pieces
// with the same neighbour that continue each other in a straight line are one
// border. Edges shorter than `tolerance` (a repeated corner) share nothing.
//
// The links of an outline are ordered as its edges are (the edge where a
// border starts, then the distance along it), then by neighbour index; the
// result holds one list per outline, in the order given.
std::vector<std::vector<BorderLink>> findBorderLinks(const std::vector<std::vector<Vec2>>& outlines, double tolerance);

// An occupancy grid laid on the plane: cell (c, r) covers x from
// originX + c * xScale and y from originY + r * yScale, one cell size on.
// A cell is passable when its byte is below freeBelow; cells outside the
// grid, or beyond the bytes given, never are.
struct PassableGrid
{
  double originX = 0, originY = 0, xScale = 1, yScale = 1;
  std::uint32_t width = 0, height = 0;
  const std::uint8_t* cells = nullptr; // row-major
  std::size_t cellCount = 0;
  std::uint8_t freeBelow = 0;

  bool passable(const Vec2& p) const;
};

struct Stretch
{
  Vec2 p1, p2;
};

// The stretches of the segment from a to b along which the cells on both
// sides of it are passable, in order from a, each at least minWidth long.
// Where the segment runs along a cell boundary "both sides" are the two
// cells it separates, elsewhere the cell it crosses. A stretch ends where
// the segment enters a blocked cell; an end at a or b is that point itself.
// The result depends only on the segment as a set: from b to a it is the
// same stretches, reversed.
std::vector<Stretch> passableStretches(const Vec2& a, const Vec2& b, const PassableGrid& grid, double minWidth);

} // namespace atlasmind
