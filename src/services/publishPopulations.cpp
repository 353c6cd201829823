#include "publishPopulations.h"

namespace atlasmind {

void publishPopulations(const std::vector<SubArea>& subAreas, VORN::TimedAreaInfo& info,
                        std::mutex& areaLock)
{
  if (info.data.length() != subAreas.size()) return;
  std::lock_guard<std::mutex> guard(areaLock);
  for (CORBA::ULong i = 0; i < info.data.length(); ++i)
    info.data[i].population = subAreas[i].personCount;
}

} // namespace atlasmind
