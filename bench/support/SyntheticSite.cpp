/*
 * Builds area and person samples in memory from a SiteShape, drawing from generators seeded by it,
 * so equal shapes give equal samples within one standard library. The two functions share no state
 * and can be called in either order.
 */
#include "SyntheticSite.h"

#include <cmath>
#include <random>

namespace bench {
namespace {

void setCorners(VORN::AreaInfo& area, const double (*corners)[2], CORBA::ULong n)
{
  area.vertexes.length(n);
  for (CORBA::ULong i = 0; i < n; ++i) {
    area.vertexes[i].x = corners[i][0];
    area.vertexes[i].y = corners[i][1];
  }
}

} // namespace

VORN::TimedAreaInfo syntheticAreas(const SiteShape& shape)
{
  std::mt19937_64 random(shape.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int total = shape.convexAreas + shape.nonConvexAreas;
  // With the default 1000 convex and 10 non-convex areas, every = 101, so stars fall at indices
  // 50, 151 and so on up to 959. Without non-convex areas, total + 1 avoids dividing by zero.
  const int every = shape.nonConvexAreas > 0 ? total / shape.nonConvexAreas : total + 1;
  VORN::TimedAreaInfo info{};
  info.data.length(static_cast<CORBA::ULong>(total));
  for (int i = 0; i < total; ++i) {
    VORN::AreaInfo& area = info.data[static_cast<CORBA::ULong>(i)];
    area.id = 100 + i;
    area.population = 0;
    // The order of these draws fixes the site a seed produces; adding or moving one changes every
    // later area.
    const double cx = unit(random) * shape.side, cy = unit(random) * shape.side;
    const double radius = 5.0 + 20.0 * unit(random);
    const double turn = unit(random) * 6.283185307179586;
    double corners[8][2];
    const bool convex = !(shape.nonConvexAreas > 0 && i % every == every / 2);
    for (int k = 0; k < 8; ++k) {
      // A non-convex area pulls every other corner in: an eight-pointed star.
      const double r = convex ? radius : (k % 2 ? radius * 0.4 : radius);
      const double a = turn + k * 0.7853981633974483;
      corners[k][0] = cx + r * std::cos(a);
      corners[k][1] = cy + r * std::sin(a);
    }
    setCorners(area, corners, 8);
    area.links.length(2);
    for (CORBA::ULong l = 0; l < 2; ++l) {
      // Links name the next two areas in the list, wherever they lie, and wrap: the last of 1010
      // links to ids 100 and 101. Their borders are this area's own first two edges.
      area.links[l].id = 100 + (i + 1 + static_cast<int>(l)) % total;
      area.links[l].boder.p1.x = corners[l][0];
      area.links[l].boder.p1.y = corners[l][1];
      area.links[l].boder.p2.x = corners[l + 1][0];
      area.links[l].boder.p2.y = corners[l + 1][1];
    }
  }
  return info;
}

VORN::TimedPersonsGlobalPosition syntheticPersons(const SiteShape& shape)
{
  // A different seed from the areas' keeps persons from repeating the draws that placed the
  // centres.
  std::mt19937_64 random(shape.seed + 1);
  std::uniform_real_distribution<double> span(-0.05 * shape.side, 1.05 * shape.side);
  VORN::TimedPersonsGlobalPosition persons{};
  persons.data.length(static_cast<CORBA::ULong>(shape.persons));
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    persons.data[i].x = span(random);
    persons.data[i].y = span(random);
  }
  return persons;
}

} // namespace bench
