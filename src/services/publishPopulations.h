// Publishing the person counts as the populations of the stored areas.
#pragma once

#include <SubAreaList.h>

#include <KoruGlobalPlanning.hh>

#include <mutex>

namespace atlasmind {

// Copies personCount of subAreas[i] into info.data[i].population under
// areaLock. When the two lists differ in length nothing is written and the
// lock is not taken; the lengths are compared without the lock, which is
// sound because only the caller's thread ever changes them.
void publishPopulations(const SubAreaList& subAreas, VORN::TimedAreaInfo& info, std::mutex& areaLock);

} // namespace atlasmind
