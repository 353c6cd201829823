#include "AreaInfoServiceSVC_impl.h"

#include <omniORB4/callDescriptor.h>
#include <omniORB4/callHandle.h>

#include <cstring>
#include <new>

namespace {

// A getAreaInfo whose result is the view itself, marshalled from the
// snapshots it keeps alive until the reply is out.
class SnapshotReply : public omniCallDescriptor
{
public:
  explicit SnapshotReply(const atlasmind::AreaSnapshots& snapshots)
    : omniCallDescriptor(&SnapshotReply::take, "getAreaInfo", sizeof "getAreaInfo", 0, nullptr, 0, 1),
      snapshots_(snapshots)
  {
  }

  void marshalReturnedValues(cdrStream& out) override { view_.marshal(out); }

private:
  static void take(omniCallDescriptor* descriptor, omniServant*)
  {
    auto* self = static_cast<SnapshotReply*>(descriptor);
    self->view_ = self->snapshots_.current();
  }

  const atlasmind::AreaSnapshots& snapshots_;
  atlasmind::AreaView view_;
};

} // namespace

AreaInfoServiceSVC_impl::AreaInfoServiceSVC_impl(const atlasmind::AreaSnapshots* s) : snapshots(s) {}

AreaInfoServiceSVC_impl::~AreaInfoServiceSVC_impl() = default;

CORBA::Boolean AreaInfoServiceSVC_impl::_dispatch(omniCallHandle& handle)
{
  // A call from this process has no request stream and gets a reply to keep.
  if (handle.iop_s() != nullptr && std::strcmp(handle.operation_name(), "getAreaInfo") == 0) {
    SnapshotReply reply(*snapshots);
    handle.upcall(this, reply);
    return 1;
  }
  return POA_VORN::AreaInfoService::_dispatch(handle);
}

VORN::TimedAreaInfo* AreaInfoServiceSVC_impl::getAreaInfo()
{
  try {
    return snapshots->current().copy();
  } catch (const std::bad_alloc&) {
    throw CORBA::NO_MEMORY(0, CORBA::COMPLETED_NO);
  }
}
