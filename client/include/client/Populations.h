// Populations read from getAreaInfo without building the areas' shapes. The
// call and its reply on the wire are the usual ones; only each area's id and
// population are taken, and its links and corners are skipped where they lie
// in the reply. A client that follows populations then pays for the bytes,
// not for two nested sequences per area and a copy of every corner.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <vector>

namespace atlasmind::client {

struct AreaPopulation
{
  CORBA::Long id;
  CORBA::Long population;
};

struct Populations
{
  RTC::Time tm;
  std::vector<AreaPopulation> areas; // in the reply's order
};

// One getAreaInfo call on `service`; throws what the call throws (a reply
// that ends early or holds impossible counts: CORBA::MARSHAL).
Populations readPopulations(VORN::AreaInfoService_ptr service);

} // namespace atlasmind::client
