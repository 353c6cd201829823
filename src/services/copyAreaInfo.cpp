#include "copyAreaInfo.h"

namespace atlasmind {

void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to)
{
  to.tm.sec = from.tm.sec;
  to.tm.nsec = from.tm.nsec;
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

} // namespace atlasmind
