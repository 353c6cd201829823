// Servant of VORN::AreaInfoService: snapshots of the stored areas.
#pragma once

#include "AreaSnapshots.h"

#include <KoruGlobalPlanning.hh>

// Serves the component's area snapshots; owns none. Each reply is one load's
// shapes with one publish's populations, taken as a pair, so it never mixes
// two loads or two publishes; no lock is held while it is built or sent. A
// reply that cannot be allocated is refused with CORBA::NO_MEMORY (minor
// code 0, COMPLETED_NO).
class AreaInfoServiceSVC_impl : public virtual POA_VORN::AreaInfoService,
                                public virtual PortableServer::RefCountServantBase
{
public:
  explicit AreaInfoServiceSVC_impl(const atlasmind::AreaSnapshots* snapshots);
  virtual ~AreaInfoServiceSVC_impl();

  // A remote getAreaInfo is answered straight from the shared snapshots,
  // copying their encoded bytes into the reply; no reply value is built.
  // Relies on omniORB marshalling the reply inside omniCallHandle::upcall,
  // as the generated skeleton does for its own call descriptor on its stack
  // (checked: Debian's omniORB 4.2.5).
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;

  // A deep copy: what calls from this process get.
  VORN::TimedAreaInfo* getAreaInfo() override;

private:
  const atlasmind::AreaSnapshots* snapshots;
};
