/*
 * Copies the grid and areas into a site, clears the copy's population counts and returns the text
 * written from it.
 */
#include "EditedSite.h"

#include "SiteFile.h"

#include <sstream>

namespace atlasmind::site {

std::string editedSiteText(const ZADU::TimedAbsoluteOGMapData& grid, const VORN::TimedAreaInfo& areas)
{
  Site site;
  site.map = grid;
  site.areas = areas;
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i) site.areas.data[i].population = 0;
  std::ostringstream text;
  writeSite(text, site);
  return text.str();
}

} // namespace atlasmind::site
