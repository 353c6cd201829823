/*
 * Sorts an area's outline into one of the AreaShape cases by building a Polygon2 from its corners,
 * and gives each case a short note, empty for a shape that counts.
 */
#include "Convexity.h"

#include <Polygon2.h>
#include <Vec2.h>

#include <vector>

namespace atlasmind::site {

AreaShape areaShape(const VORN::AreaInfo& area)
{
  if (area.vertexes.length() < 3) return AreaShape::fewCorners;
  std::vector<Vec2> corners;
  corners.reserve(area.vertexes.length());
  for (CORBA::ULong j = 0; j < area.vertexes.length(); ++j)
    corners.emplace_back(area.vertexes[j].x, area.vertexes[j].y);
  const Polygon2 polygon(corners);
  // Convexity is settled before flatness, so noArea is returned only for outlines that passed
  // isConvex.
  if (!polygon.isConvex()) return AreaShape::notConvex;
  return polygon.isFlat() ? AreaShape::noArea : AreaShape::counts;
}

const char* shapeNote(AreaShape shape)
{
  switch (shape) {
  case AreaShape::counts: return "";
  case AreaShape::fewCorners: return "too few corners";
  case AreaShape::notConvex: return "not convex";
  case AreaShape::noArea: return "no area";
  }
  return "";
}

} // namespace atlasmind::site
