/*
 * Builds the text shown for a set of areas: a heading with totals, then the table or a hint. The
 * caller supplies the person total and the finished rows; only the area count comes from info.
 */
#include "AreaReport.h"

#include "SiteFile.h"
#include "TextTable.h"
#include "SiteNames.h"

#include <sstream>

namespace atlasmind::tools {

std::string point(const RTC::Point2D& p)
{
  return "(" + formatReal(p.x) + ", " + formatReal(p.y) + ")";
}

std::string areaReport(const RemoteComponent& component, const VORN::TimedAreaInfo& info, long persons,
                       const std::string& more, const std::vector<std::vector<std::string>>& rows)
{
  return areaReport(component.name(), info, persons, more, rows,
                    "(no areas: is the component active, and can it open its area-info file?)");
}

std::string areaReport(const std::string& title, const VORN::TimedAreaInfo& info, long persons, const std::string& more,
                       const std::vector<std::vector<std::string>>& rows, const std::string& emptyHint)
{
  std::ostringstream out;
  out << title << ": " << info.data.length() << (info.data.length() == 1 ? " area, " : " areas, ") << persons
      << (persons == 1 ? " person" : " persons") << " in all" << more << "\n";
  // Decided by info, not by rows, so a header row passed along with no areas is not printed.
  if (info.data.length() == 0) {
    out << "  " << emptyHint << "\n";
    return out.str();
  }
  out << table(rows);
  return out.str();
}

} // namespace atlasmind::tools
