/*
 * Copies an area snapshot, with the allocation separable from the copying. readShape records the
 * sequence lengths, applyShape sizes a fresh target to match, and copyAreaInfo then overwrites
 * values in place, resizing again if the source has changed shape meanwhile.
 */
#include "copyAreaInfo.h"

#include <algorithm>

namespace atlasmind {

void copyAreaInfo(const VORN::TimedAreaInfo& from, VORN::TimedAreaInfo& to)
{
  to.tm.sec = from.tm.sec;
  to.tm.nsec = from.tm.nsec;
  const CORBA::ULong areas = from.data.length();
  to.data.length(areas);
  const VORN::AreaInfo* source = areas ? from.data.get_buffer() : nullptr;
  VORN::AreaInfo* target = areas ? to.data.get_buffer() : nullptr;
  for (CORBA::ULong i = 0; i < areas; ++i) {
    const VORN::AreaInfo& a = source[i];
    VORN::AreaInfo& b = target[i];
    b.id = a.id;
    b.population = a.population;
    const CORBA::ULong vertices = a.vertexes.length();
    b.vertexes.length(vertices);
    if (vertices > 0) std::copy(a.vertexes.get_buffer(), a.vertexes.get_buffer() + vertices, b.vertexes.get_buffer());
    const CORBA::ULong links = a.links.length();
    b.links.length(links);
    if (links > 0) std::copy(a.links.get_buffer(), a.links.get_buffer() + links, b.links.get_buffer());
  }
}

void readShape(const VORN::TimedAreaInfo& from, std::vector<CORBA::ULong>& shape)
{
  const CORBA::ULong areas = from.data.length();
  // Area i uses slots 1 + 2i and 2 + 2i: two areas with 4 and 3 corners and one link each give {2,
  // 4, 1, 3, 1}.
  shape.resize(1 + 2 * std::size_t{areas});
  shape[0] = areas;
  for (CORBA::ULong i = 0; i < areas; ++i) {
    shape[1 + 2 * std::size_t{i}] = from.data[i].vertexes.length();
    shape[2 + 2 * std::size_t{i}] = from.data[i].links.length();
  }
}

void applyShape(const std::vector<CORBA::ULong>& shape, VORN::TimedAreaInfo& to)
{
  // An empty vector counts as no areas; otherwise the slots must be laid out as readShape leaves
  // them.
  const CORBA::ULong areas = shape.empty() ? 0 : shape[0];
  to.data.length(areas);
  for (CORBA::ULong i = 0; i < areas; ++i) {
    to.data[i].vertexes.length(shape[1 + 2 * std::size_t{i}]);
    to.data[i].links.length(shape[2 + 2 * std::size_t{i}]);
  }
}

} // namespace atlasmind
