#include "Atlasmind.h"

#include "AreaMapLoader.h"
#include "LoadOutcome.h"
#include "countPersons.h"
#include "makeSubAreas.h"
#include "publishPopulations.h"

#include <algorithm>
#include <iostream>
#include <utility>

Atlasmind::Atlasmind(RTC::Manager* manager)
  : RTC::DataFlowComponentBase(manager),
    fileName(),
    personsData(),
    personsIn("persons", personsData),
    mapServicePort("AbsoluteMapService"),
    areaServicePort("AreaInfoService"),
    mapServant(&storedMap, &mapLock, &storedCells),
    areaServant(&areaSnapshots),
    storedMap(),
    areaSnapshots(),
    subAreas()
{
  std::cerr << "------------------------------------------------------------+\n";
  std::cerr << " Atlasmind Component (Ver. 8th February 2012)\n";
  std::cerr << "------------------------------------------------------------+\n\n";
}

Atlasmind::~Atlasmind() = default;

RTC::ReturnCode_t Atlasmind::onInitialize()
{
  addInPort("persons", personsIn);
  mapServicePort.registerProvider("AbsoluteMapService", "ZADU::AbsoluteMapService", mapServant);
  areaServicePort.registerProvider("AreaInfoService", "VORN::AreaInfoService", areaServant);
  addPort(mapServicePort);
  addPort(areaServicePort);
  bindParameter("filename", fileName, "areainfo.dat");
  setProperties(atlasmind::processProperties());
  return RTC::RTC_OK;
}

namespace {

// Takes the buffer of the loaded cells over: `stored` borrows it and the
// returned owner frees it, once nothing refers to it any more.
std::shared_ptr<const CORBA::Octet> adoptCells(RTC::OGMapCells& loaded, RTC::OGMapCells& stored)
{
  const CORBA::ULong maximum = loaded.maximum(), length = loaded.length();
  CORBA::Octet* const buffer = loaded.get_buffer(true);
  std::shared_ptr<const CORBA::Octet> owner(
    buffer, [](const CORBA::Octet* b) { RTC::OGMapCells::freebuf(const_cast<CORBA::Octet*>(b)); });
  stored.replace(maximum, length, buffer, false);
  return owner;
}

} // namespace

RTC::ReturnCode_t Atlasmind::onActivated(RTC::UniqueId)
{
  // The file is read with no lock held, so that the services go on answering
  // from the old site; the whole new one then changes places with it at once.
  atlasmind::AreaMapLoader loader;
  loader.load(fileName);
  const atlasmind::LoadOutcome outcome = atlasmind::LoadOutcome::of(loader, fileName);
  const std::shared_ptr<const atlasmind::AreaShapes> shapes = atlasmind::makeAreaShapes(loader.areaInfo());
  std::shared_ptr<const CORBA::Octet> oldCells;
  {
    // The areas change under the map lock too, so that no client sees the
    // new map with the old areas.
    std::lock_guard<std::mutex> mapGuard(mapLock);
    storedMap.tm = loader.gridMap().tm;
    storedMap.mapconfig = loader.gridMap().mapconfig;
    oldCells = std::exchange(storedCells, adoptCells(loader.gridMap().cells, storedMap.cells));
    areaSnapshots.load(shapes);
  }
  subAreas = buildSubAreas(shapes->info);
  // Last, so that whoever sees this outcome also gets the site it describes.
  setProperties(outcome.properties(++loads));
  // oldCells holds the old cells, freed here with no lock held (later, if a
  // window reply still sends them); the old areas go with their last reader.
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Atlasmind::onDeactivated(RTC::UniqueId)
{
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Atlasmind::onExecute(RTC::UniqueId)
{
  if (!personsIn.isNew()) return RTC::RTC_OK;

  // Drain only what was waiting when the drain began, so that a producer
  // faster than this cycle cannot keep the execution thread reading forever.
  std::size_t waiting = 1;
  auto& connectors = personsIn.connectors();
  if (!connectors.empty() && connectors[0]->getBuffer() != nullptr)
    waiting = std::max<std::size_t>(1, connectors[0]->getBuffer()->readable());
  for (std::size_t n = 0; n < waiting && !personsIn.isEmpty(); ++n) personsIn.read();

  countPersons();
  publishPopulations();
  return RTC::RTC_OK;
}

atlasmind::SubAreaList Atlasmind::buildSubAreas(const VORN::TimedAreaInfo& areaInfo)
{
  // The shapes are immutable: read with no lock.
  return atlasmind::SubAreaList(atlasmind::makeSubAreas(areaInfo));
}

void Atlasmind::countPersons()
{
  atlasmind::countPersons(personsData, subAreas);
}

void Atlasmind::publishPopulations()
{
  atlasmind::publishPopulations(subAreas, areaSnapshots);
}
