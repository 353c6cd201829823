// Whether the component ever counts persons in an area: only areas whose
// corner list passes its polygon test do. The test is the component's own
// (src/geometry's Polygon2), so the tool and the component cannot disagree.
#pragma once

#include <KoruGlobalPlanning.hh>

namespace atlasmind::site {

enum class AreaShape {
  counts,     // a convex polygon with an inside
  fewCorners, // fewer than three corners
  notConvex,  // a reflex corner or a repeated corner
  noArea,     // convex by the angle test, but all corners on one line
};

AreaShape areaShape(const VORN::AreaInfo& area);
// A few words on why an area never counts ("not convex"); empty if it counts.
const char* shapeNote(AreaShape shape);
inline bool countsPersons(const VORN::AreaInfo& area)
{
  return areaShape(area) == AreaShape::counts;
}

} // namespace atlasmind::site
