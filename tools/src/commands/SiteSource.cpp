/*
 * Turns the SOURCE or position text a command was given into data it can use. loadSite asks
 * isSiteFile first: a regular file or "-" goes through readSiteArgument to the parser, and any
 * other text is taken as a component name. For a component, one fetchSite overload opens an Orb
 * and finds the component, and the other reads the map and the areas from it. Both ways end in the
 * same Site, so callers need not know where it came from.
 */
#include "SiteSource.h"

#include "Remote.h"
#include "Target.h"
#include "ToolError.h"
#include "Walk.h"
#include "SiteNames.h"

#include <filesystem>
#include <iostream>
#include <sstream>

namespace atlasmind::tools {

bool isSiteFile(const std::string& source)
{
  if (source == "-") return true;
  // With an error_code a path that can't be examined counts as no file instead of throwing, so
  // loadSite goes on to try it as a component name.
  std::error_code ec;
  return std::filesystem::is_regular_file(source, ec);
}

bool looksLikeFileName(const std::string& source)
{
  const auto endsWith = [&](const char* suffix) {
    const std::string s(suffix);
    // The strict comparison means a bare ".dat" doesn't count as a file name: something must stand
    // before the suffix.
    return source.size() > s.size() && source.compare(source.size() - s.size(), s.size(), s) == 0;
  };
  return endsWith(".dat") || endsWith(".txt") || source.rfind("./", 0) == 0 || source.rfind("../", 0) == 0;
}

Point parsePoint(const std::string& text)
{
  if (auto p = parsePosition(text)) return *p;
  throw UsageError("'" + text + "' is not a position: write x,y with two numbers (for example 1.5,-2)");
}

bool looksLikePoint(const std::string& text)
{
  return text.find(',') != std::string::npos;
}

Site fetchSite(Orb& orb, RemoteComponent& comp)
{
  Site site;
  {
    MapClient map(orb, comp);
    site.map.mapconfig = map.config();
    const auto& c = site.map.mapconfig;
    // The window is the whole map, taken from the configuration's own origin and size, so the
    // configuration has to be read first.
    const auto cells = map.bytes(c.origin.position.x, c.origin.position.y, c.width, c.height, [](CORBA::ULong) {});
    site.map.cells.length(static_cast<CORBA::ULong>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) site.map.cells[static_cast<CORBA::ULong>(i)] = cells[i];
  }
  AreaClient areas(orb, comp);
  VORN::TimedAreaInfo_var info = areas.get();
  site.areas = info.in();
  return site;
}

Site fetchSite(const GlobalOptions& g, const std::string& name)
{
  Orb orb(orbOptions(g));
  RemoteComponent comp = findComponent(orb, g, name);
  return fetchSite(orb, comp);
}

Site readSiteArgument(const std::string& path, SiteReadReport& report)
{
  if (path != "-") return readSiteFile(path, report);
  std::ostringstream text;
  text << std::cin.rdbuf();
  return readSiteText(text.str(), report);
}

Site loadSite(const GlobalOptions& g, const std::string& source, const char* command)
{
  if (isSiteFile(source)) {
    SiteReadReport report;
    Site site = readSiteArgument(source, report);
    if (!report.problems.empty())
      std::cerr << "atlasmind " << command << ": " << source << " has " << report.problems.size()
                << " problem(s); `atlasmind check " << source << "` lists them. Using what could be read.\n";
    return site;
  }
  try {
    return fetchSite(g, source);
  } catch (const ToolError& e) {
    throw ToolError("no area-info file " + source + ", and as a component name: " + e.what());
  }
}

} // namespace atlasmind::tools
