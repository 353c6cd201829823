/*
 * Tallies persons per area and makes snapshots of the area info. Each person goes through
 * firstAreaContaining, whose index picks the counter to raise; getAreaInfo fills a new reply
 * through copyAreaInfo while holding the caller's mutex.
 */
#include "ReferenceServices.h"

namespace reference {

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
    // An index equal to the size means no area contains the person, who is then left out; where
    // areas overlap, the earliest in the list gets the count.
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
  }
}

void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to)
{
  to.tm.sec = from.tm.sec;
  to.tm.nsec = from.tm.nsec;
  // The length must be set before any element is written through its index.
  to.data.length(from.data.length());
  for (CORBA::ULong i = 0; i < from.data.length(); ++i) {
    const VORN::AreaInfo& a = from.data[i];
    VORN::AreaInfo& b = to.data[i];
    b.id = a.id;
    b.population = a.population;
    b.vertexes.length(a.vertexes.length());
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) {
      b.vertexes[j].x = a.vertexes[j].x;
      b.vertexes[j].y = a.vertexes[j].y;
    }
    b.links.length(a.links.length());
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      b.links[k].id = a.links[k].id;
      b.links[k].boder.p1.x = a.links[k].boder.p1.x;
      b.links[k].boder.p1.y = a.links[k].boder.p1.y;
      b.links[k].boder.p2.x = a.links[k].boder.p2.x;
      b.links[k].boder.p2.y = a.links[k].boder.p2.y;
    }
  }
}

VORN::TimedAreaInfo* getAreaInfo(const VORN::TimedAreaInfo& stored, std::mutex& lock)
{
  std::lock_guard<std::mutex> guard(lock);
  VORN::TimedAreaInfo_var reply = new VORN::TimedAreaInfo();
  copyAreaInfo(stored, reply.inout());
  // Until here the _var frees the reply if copying throws; _retn() passes ownership to the caller.
  return reply._retn();
}

} // namespace reference
