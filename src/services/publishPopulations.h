// Publishing the person counts as the populations of the stored areas.
#pragma once

#include "AreaSnapshots.h"

#include <SubAreaList.h>

namespace atlasmind {

// Publishes personCount of subAreas[i] as the population of area i: one new
// populations snapshot, put in place at once. When the lists differ in length
// nothing is published.
void publishPopulations(const SubAreaList& subAreas, AreaSnapshots& snapshots);

} // namespace atlasmind
