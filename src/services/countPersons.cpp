/*
 * Counts each person into at most one area, starting from zero per call; an index equal to size()
 * means no hit.
 */
#include "countPersons.h"

namespace atlasmind {

void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas)
{
  for (SubArea& area : subAreas) area.personCount = 0;
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    const std::size_t hit = subAreas.firstContaining(persons.data[i].x, persons.data[i].y);
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
  }
}

} // namespace atlasmind
