// Servant of ZADU::AbsoluteMapService: the stored grid map, whole or in windows.
#pragma once

#include <ZADU.hh>

#include <memory>
#include <mutex>

// Serves the component's stored map under its lock; owns neither. Windows are
// aligned to the stored grid and may reach beyond the map, whose cells then
// carry a marker: 255 in byte windows, -1.0 in float windows.
//
// Requests that cannot be answered are refused before the map lock is taken,
// each with CORBA::COMPLETED_NO:
// - width * height does not fit the 32-bit length of a cell sequence:
//   CORBA::BAD_PARAM, minor 0;
// - the reply message (its GIOP and reply headers, the time stamp and map
//   configuration, and the cells: 1 byte each in byte windows, 4 in float
//   windows; 84 octets and the cells) exceeds
//   the ORB's maximum message size (omniORB::giopMaxMsgSize(), 1 GiB in
//   AtlasmindComp unless set otherwise): CORBA::MARSHAL with the ORB's own
//   minor code for an over-size message, MARSHAL_MessageSizeExceedLimitOnServer.
//   Nothing is allocated for it: the ORB could not send such a reply anyway,
//   and without this check the peer would wait while gigabytes are filled,
//   then lose the connection;
// - the cells cannot be allocated: CORBA::NO_MEMORY, minor 0.
// The map lock is never held when one of these leaves.
//
// Given cellsOwner, which owns the buffer that map->cells borrows and is only
// changed under the lock, a byte window asked for by a remote peer is
// marshalled straight from the stored cells, without a copy of the window:
// a reference to their owner, taken under the lock, keeps them alive until
// the reply has gone out, whatever reload comes in between. Calls made in
// this process (and float windows) get a copy.
class AbsoluteMapServiceSVC_impl : public virtual POA_ZADU::AbsoluteMapService,
                                   public virtual PortableServer::RefCountServantBase
{
public:
  AbsoluteMapServiceSVC_impl(ZADU::TimedAbsoluteOGMapData* map, std::mutex* lock,
                             const std::shared_ptr<const CORBA::Octet>* cellsOwner = nullptr);
  virtual ~AbsoluteMapServiceSVC_impl();

  // Answers a remote getAbsoluteOGMap with a call descriptor of its own that
  // marshals the cells from the stored grid. Relies on omniORB marshalling
  // and sending a remote call's reply inside omniCallHandle::upcall, before
  // _dispatch returns (checked: Debian's omniORB 4.2.5).
  CORBA::Boolean _dispatch(omniCallHandle& handle) override;

  RTC::OGMapConfig getAbsoluteOGMapConfig() override;
  ZADU::TimedAbsoluteOGMapData* getAbsoluteOGMap(CORBA::Double x, CORBA::Double y, CORBA::ULong width,
                                                 CORBA::ULong height) override;
  ZADU::TimedFloatAbsoluteOGMapData* getFloatAbsoluteOGMap(CORBA::Double x, CORBA::Double y, CORBA::ULong width,
                                                           CORBA::ULong height) override;

private:
  class StreamedWindowCall;

  ZADU::TimedAbsoluteOGMapData* storedMap;
  std::mutex* mapLock;
  const std::shared_ptr<const CORBA::Octet>* cellsOwner;
};
