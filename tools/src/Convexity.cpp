/*
 * Copies an area's corners, in list order, into a Polygon2, whose isConvex() alone decides whether
 * persons are counted there.
 */
#include "Convexity.h"

#include <Polygon2.h>
#include <Vec2.h>

#include <vector>

namespace atlasmind::tools {

bool countsPersons(const VORN::AreaInfo& area)
{
  std::vector<Vec2> corners;
  corners.reserve(area.vertexes.length());
  for (CORBA::ULong j = 0; j < area.vertexes.length(); ++j)
    corners.emplace_back(area.vertexes[j].x, area.vertexes[j].y);
  return Polygon2(corners).isConvex();
}

} // namespace atlasmind::tools
