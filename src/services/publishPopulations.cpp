/*
 * Copies each area's person count, in list order, into a freshly allocated population list and
 * publishes it once complete.
 */
#include "publishPopulations.h"

#include <memory>

namespace atlasmind {

void publishPopulations(const SubAreaList& subAreas, AreaSnapshots& snapshots)
{
  auto populations = std::make_shared<AreaPopulations>(subAreas.size());
  for (std::size_t i = 0; i < subAreas.size(); ++i) (*populations)[i] = subAreas[i].personCount;
  snapshots.publish(std::move(populations));
}

} // namespace atlasmind
