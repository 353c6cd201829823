#include "countPersons.h"

namespace atlasmind {

std::size_t firstAreaContaining(const std::vector<SubArea>& areas, double x, double y)
{
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (areas[i].contains(x, y)) return i;
  return areas.size();
}

void countPersons(const VORN::TimedPersonsGlobalPosition& persons, std::vector<SubArea>& subAreas)
{
  for (SubArea& area : subAreas) area.personCount = 0;
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    const std::size_t hit = firstAreaContaining(subAreas, persons.data[i].x, persons.data[i].y);
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
  }
}

void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas)
{
  for (SubArea& area : subAreas) area.personCount = 0;
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    const std::size_t hit = subAreas.firstContaining(persons.data[i].x, persons.data[i].y);
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
  }
}

} // namespace atlasmind
