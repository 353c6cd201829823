// The area tables of `areas` and `watch`.
#pragma once

#include "Remote.h"
#include "SiteNames.h"

#include <KoruGlobalPlanning.hh>

#include <string>
#include <vector>

namespace atlasmind::tools {

std::string point(const RTC::Point2D& p);

// The heading "<name>: N areas, M persons in all<more>" and the table, or a
// hint when the component holds no areas.
std::string areaReport(const RemoteComponent& component, const VORN::TimedAreaInfo& info, long persons,
                       const std::string& more, const std::vector<std::vector<std::string>>& rows);
// The same for areas of any source, titled `title`, with `emptyHint` when there are none.
std::string areaReport(const std::string& title, const VORN::TimedAreaInfo& info, long persons, const std::string& more,
                       const std::vector<std::vector<std::string>>& rows, const std::string& emptyHint);

} // namespace atlasmind::tools
