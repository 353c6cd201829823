#include "AreaInfoServiceSVC_impl.h"

#include "copyAreaInfo.h"

#include <new>
#include <vector>

AreaInfoServiceSVC_impl::AreaInfoServiceSVC_impl(VORN::TimedAreaInfo* info, std::mutex* lock)
  : storedAreaInfo(info), areaLock(lock)
{
}

AreaInfoServiceSVC_impl::~AreaInfoServiceSVC_impl() = default;

VORN::TimedAreaInfo* AreaInfoServiceSVC_impl::getAreaInfo()
{
  try {
    // The reply's sequences are allocated without the lock, in the shape the
    // areas have now; under the lock only values are copied, so that clients
    // keep the lock as briefly as possible and never stall the execution
    // cycle's publish. Should a reload change the shape in between, the copy
    // allocates what it needs: the reply is whole either way, taken in one
    // hold of the lock.
    std::vector<CORBA::ULong> shape;
    {
      std::lock_guard<std::mutex> guard(*areaLock);
      atlasmind::readShape(*storedAreaInfo, shape);
    }
    VORN::TimedAreaInfo_var reply = new VORN::TimedAreaInfo();
    atlasmind::applyShape(shape, reply.inout());
    {
      std::lock_guard<std::mutex> guard(*areaLock);
      atlasmind::copyAreaInfo(*storedAreaInfo, reply.inout());
    }
    return reply._retn();
  } catch (const std::bad_alloc&) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}
