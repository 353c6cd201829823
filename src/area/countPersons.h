// Counting the tracked persons into the area polygons.
#pragma once

#include <SubAreaList.h>

#include <KoruGlobalPlanning.hh>

namespace atlasmind {

// Zeroes every personCount, then adds each person, in sample order, to the
// first area that contains it, found through the list's spatial index (only
// the few polygons near each person are tested). Persons outside every area
// are not counted. Takes no lock. A large sample has its persons' areas
// found on all usable cores; the counts are those of the one pass in order.
void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas);

} // namespace atlasmind
