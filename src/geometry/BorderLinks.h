// Border links from geometry: where two area outlines share a piece of edge,
// each area gets a link to the other along that piece.
#pragma once

#include "Vec2.h"

#include <cstddef>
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

} // namespace atlasmind
