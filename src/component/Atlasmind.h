// The Atlasmind RT-Component: keeps the site's grid map and areas, serves them
// on two service ports, and counts the tracked persons into the areas.
#pragma once

// The data types come before the ports: InPort<T> finds T's Any operators,
// which live in the global namespace, only if they are declared first.
#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataInPort.h>
#include <rtm/Manager.h>

#include "AbsoluteMapServiceSVC_impl.h"
#include "AreaInfoServiceSVC_impl.h"
#include "AreaSnapshots.h"
#include "SubArea.h"
#include "SubAreaList.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Atlasmind : public RTC::DataFlowComponentBase
{
public:
  explicit Atlasmind(RTC::Manager* manager);
  ~Atlasmind() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

  // Builds one SubArea per area of `areaInfo`, in order, and the list's
  // spatial index.
  atlasmind::SubAreaList buildSubAreas(const VORN::TimedAreaInfo& areaInfo);
  // Counts the persons of personsData into subAreas (first area in list order wins).
  void countPersons();
  // Publishes the counts of subAreas as the populations of the areas.
  void publishPopulations();

private:
  std::string fileName;
  VORN::TimedPersonsGlobalPosition personsData;
  RTC::InPort<VORN::TimedPersonsGlobalPosition> personsIn;
  RTC::CorbaPort mapServicePort;
  RTC::CorbaPort areaServicePort;
  // The servants point at members declared after them: safe, because their
  // constructors only keep the addresses, no call reaches them before
  // onInitialize registers them, and the ports deactivate them (waiting for
  // calls in progress) before the component's members are destroyed.
  AbsoluteMapServiceSVC_impl mapServant;
  AreaInfoServiceSVC_impl areaServant;
  std::mutex mapLock;
  ZADU::TimedAbsoluteOGMapData storedMap;
  // Owns the buffer that storedMap.cells borrows (changed under mapLock), so
  // that a window reply may go on sending it after a reload.
  std::shared_ptr<const CORBA::Octet> storedCells;
  // The shapes changed only by activation, the populations by the cycle.
  atlasmind::AreaSnapshots areaSnapshots;
  atlasmind::SubAreaList subAreas;
  std::uint64_t loads = 0; // execution thread only
};

extern "C" {
// Registers the Atlasmind factory with the manager; exported unmangled.
void AtlasmindInit(RTC::Manager* manager);
}
