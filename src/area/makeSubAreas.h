// The list of area polygons made from an area snapshot.
#pragma once

#include "SubArea.h"

#include <KoruGlobalPlanning.hh>

#include <vector>

namespace atlasmind {

// One SubArea per element of info.data, same order; each starts with the
// area's population as its person count. Takes no lock: the caller holds
// whatever guards info while this runs.
std::vector<SubArea> makeSubAreas(const VORN::TimedAreaInfo& info);

} // namespace atlasmind
