// Servant of VORN::AreaInfoService: snapshots of the stored areas.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <mutex>

// Serves the component's stored area info under its lock; owns neither. Each
// reply is a deep copy taken whole under the lock, so it never mixes two
// loads or two publishes. A reply that cannot be allocated is refused with
// CORBA::NO_MEMORY (minor code 0, COMPLETED_NO), the lock released.
class AreaInfoServiceSVC_impl : public virtual POA_VORN::AreaInfoService,
                                public virtual PortableServer::RefCountServantBase
{
public:
  AreaInfoServiceSVC_impl(VORN::TimedAreaInfo* info, std::mutex* lock);
  virtual ~AreaInfoServiceSVC_impl();

  VORN::TimedAreaInfo* getAreaInfo() override;

private:
  VORN::TimedAreaInfo* storedAreaInfo;
  std::mutex* areaLock;
};
