// An edited set of areas written out as an area-info file.
#pragma once

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <string>

namespace atlasmind::site {

// The grid as it is, the areas in the order given with their corners and
// links, and every population 0: counts belong to the component, not to the
// file, and a file that starts at 0 shows no stale counts before the first
// tally.
std::string editedSiteText(const ZADU::TimedAbsoluteOGMapData& grid, const VORN::TimedAreaInfo& areas);

} // namespace atlasmind::site
