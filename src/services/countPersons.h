// Counting the tracked persons into the area polygons.
#pragma once

#include <SubArea.h>
#include <SubAreaList.h>

#include <KoruGlobalPlanning.hh>

#include <cstddef>
#include <vector>

namespace atlasmind {

// Index of the first area, in list order, whose polygon contains (x, y);
// areas.size() when none does.
std::size_t firstAreaContaining(const std::vector<SubArea>& areas, double x, double y);

// Zeroes every personCount, then adds each person, in sample order, to the
// first area that contains it. Persons outside every area are not counted.
// Takes no lock.
void countPersons(const VORN::TimedPersonsGlobalPosition& persons, std::vector<SubArea>& subAreas);

// The same through the list's spatial index: the same counts, with only the
// few polygons near each person tested.
void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas);

} // namespace atlasmind
