// Servant of ZADU::AbsoluteMapService: the stored grid map, whole or in windows.
#pragma once

#include <ZADU.hh>

#include <mutex>

// Serves the component's stored map under its lock; owns neither. Windows are
// aligned to the stored grid and may reach beyond the map, whose cells then
// carry a marker: 255 in byte windows, -1.0 in float windows.
//
// A window whose width * height does not fit the 32-bit length of a cell
// sequence is refused with CORBA::BAD_PARAM, and one whose cells cannot be
// allocated with CORBA::NO_MEMORY; both with minor code 0 and COMPLETED_NO,
// and in both the map lock is not held when the exception leaves.
class AbsoluteMapServiceSVC_impl : public virtual POA_ZADU::AbsoluteMapService,
                                   public virtual PortableServer::RefCountServantBase
{
public:
  AbsoluteMapServiceSVC_impl(ZADU::TimedAbsoluteOGMapData* map, std::mutex* lock);
  virtual ~AbsoluteMapServiceSVC_impl();

  RTC::OGMapConfig getAbsoluteOGMapConfig() override;
  ZADU::TimedAbsoluteOGMapData* getAbsoluteOGMap(CORBA::Double x, CORBA::Double y,
                                                 CORBA::ULong width, CORBA::ULong height) override;
  ZADU::TimedFloatAbsoluteOGMapData* getFloatAbsoluteOGMap(CORBA::Double x, CORBA::Double y,
                                                           CORBA::ULong width,
                                                           CORBA::ULong height) override;

private:
  ZADU::TimedAbsoluteOGMapData* storedMap;
  std::mutex* mapLock;
};
