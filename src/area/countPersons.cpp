#include "countPersons.h"

#include <usableCores.h>

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace atlasmind {
namespace {

// Persons per thread below which starting a thread costs more than it saves.
constexpr CORBA::ULong kPersonsPerWorker = 4096;

// Finds the area of each person in [from, to): hits[i] is its position in
// the list, or the list's size for none.
void findAreas(const RTC::Point2D* persons, CORBA::ULong from, CORBA::ULong to, const SubAreaList& subAreas,
               std::uint32_t* hits)
{
  for (CORBA::ULong i = from; i < to; ++i)
    hits[i] = static_cast<std::uint32_t>(subAreas.firstContaining(persons[i].x, persons[i].y));
}

} // namespace

void countPersons(const VORN::TimedPersonsGlobalPosition& persons, SubAreaList& subAreas)
{
  for (SubArea& area : subAreas) area.personCount = 0;
  const CORBA::ULong n = persons.data.length();
  const std::size_t workers = std::min<std::size_t>(usableCores(), n / kPersonsPerWorker);
  if (workers <= 1) {
    for (CORBA::ULong i = 0; i < n; ++i) {
      const std::size_t hit = subAreas.firstContaining(persons.data[i].x, persons.data[i].y);
      if (hit < subAreas.size()) ++subAreas[hit].personCount;
    }
    return;
  }
  // Each person's area is found on its own, in parallel; the counting stays
  // on this thread, so the counts are exactly those of one pass in order.
  std::vector<std::uint32_t> hits(n);
  const RTC::Point2D* points = persons.data.get_buffer();
  const CORBA::ULong share = static_cast<CORBA::ULong>((n + workers - 1) / workers);
  std::vector<std::thread> crew;
  for (std::size_t w = 1; w < workers; ++w) {
    const CORBA::ULong from = static_cast<CORBA::ULong>(w * share), to = std::min(n, from + share);
    try {
      crew.emplace_back(findAreas, points, from, to, std::cref(subAreas), hits.data());
    } catch (const std::system_error&) {
      findAreas(points, from, to, subAreas, hits.data()); // no thread to be had: this one does it
    }
  }
  findAreas(points, 0, std::min(n, share), subAreas, hits.data());
  for (std::thread& t : crew) t.join();
  for (const std::uint32_t hit : hits)
    if (hit < subAreas.size()) ++subAreas[hit].personCount;
}

} // namespace atlasmind
