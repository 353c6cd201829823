#include "publishPopulations.h"

#include <thread>

namespace atlasmind {

void publishPopulations(const SubAreaList& subAreas, VORN::TimedAreaInfo& info, std::mutex& areaLock)
{
  if (info.data.length() != subAreas.size()) return;
  // Clients copying snapshots may keep the lock busy back to back; a thread
  // asleep in the lock's queue can then lose it to each newcomer in turn.
  // The execution cycle polls for it instead, and takes it the moment a copy
  // ends.
  while (!areaLock.try_lock()) std::this_thread::yield();
  std::lock_guard<std::mutex> guard(areaLock, std::adopt_lock);
  for (CORBA::ULong i = 0; i < info.data.length(); ++i) info.data[i].population = subAreas[i].personCount;
}

} // namespace atlasmind
