// Whether the component ever counts persons in an area: only areas whose
// corner list passes its convexity test do.
#pragma once

#include <KoruGlobalPlanning.hh>

namespace atlasmind::tools {

bool countsPersons(const VORN::AreaInfo& area);

} // namespace atlasmind::tools
