// A synthetic site for the tally and cycle benchmarks: convex octagons of
// assorted sizes and orientations scattered (and overlapping) over a square,
// some non-convex areas among them, and persons spread over and around it.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <cstdint>

namespace bench {

struct SiteShape
{
  int convexAreas = 1000;
  int nonConvexAreas = 10;
  int persons = 10000;
  double side = 1000.0; // the square the areas are scattered over
  std::uint64_t seed = 1;
};

// Areas in list order, non-convex ones spread evenly among the convex ones;
// every area has two border links.
VORN::TimedAreaInfo syntheticAreas(const SiteShape& shape);

// Persons uniformly over the square and a margin of 5 % around it.
VORN::TimedPersonsGlobalPosition syntheticPersons(const SiteShape& shape);

} // namespace bench
