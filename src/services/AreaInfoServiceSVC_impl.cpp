#include "AreaInfoServiceSVC_impl.h"

#include "copyAreaInfo.h"

#include <new>

AreaInfoServiceSVC_impl::AreaInfoServiceSVC_impl(VORN::TimedAreaInfo* info, std::mutex* lock)
    : storedAreaInfo(info), areaLock(lock)
{
}

AreaInfoServiceSVC_impl::~AreaInfoServiceSVC_impl() = default;

VORN::TimedAreaInfo* AreaInfoServiceSVC_impl::getAreaInfo()
{
  try {
    std::lock_guard<std::mutex> guard(*areaLock);
    VORN::TimedAreaInfo_var reply = new VORN::TimedAreaInfo();
    atlasmind::copyAreaInfo(*storedAreaInfo, reply.inout());
    return reply._retn();
  } catch (const std::bad_alloc&) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}
