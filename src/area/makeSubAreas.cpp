/*
 * Copies the areas out of the snapshot, so the result can be used after the caller's lock is
 * released.
 */
#include "makeSubAreas.h"

#include <utility>

namespace atlasmind {

std::vector<SubArea> makeSubAreas(const VORN::TimedAreaInfo& info)
{
  std::vector<SubArea> result;
  result.reserve(info.data.length());
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) {
    const VORN::AreaInfo& area = info.data[i];
    std::vector<Vec2> corners;
    corners.reserve(area.vertexes.length());
    for (CORBA::ULong j = 0; j < area.vertexes.length(); ++j)
      corners.emplace_back(area.vertexes[j].x, area.vertexes[j].y);
    SubArea subArea(corners);
    // The constructor leaves the count at zero, so the stored population is set afterwards.
    subArea.personCount = area.population;
    result.push_back(std::move(subArea));
  }
  return result;
}

} // namespace atlasmind
