/*
 * Collects everything there is to report about an area file into one list. checkSite starts from
 * the problems found while reading, then walks the areas in record order for their shape and their
 * links, and last reports identifiers used more than once. An index from id to record numbers,
 * built before the walk, serves both the link check and the duplicate check. Shape findings carry
 * a final true in their FileProblem; link and duplicate findings leave it at its default.
 */
#include "Check.h"

#include "Convexity.h"
#include "SiteError.h"

#include <map>
#include <iostream>
#include <ostream>
#include <sstream>
#include <set>

namespace atlasmind::site {

namespace {

std::string areaName(const Site& site, const SiteReadReport& report, CORBA::ULong i)
{
  std::string name = "area " + std::to_string(site.areas.data[i].id) + " (record " + std::to_string(i + 1);
  // The report may hold fewer start positions than there are areas; the name then gives the record
  // number alone, counted from 1.
  if (i < report.areaStarts.size()) name += ", " + describe(report.areaStarts[i]);
  return name + ")";
}

TextPosition startOf(const SiteReadReport& report, CORBA::ULong i)
{
  return i < report.areaStarts.size() ? report.areaStarts[i] : TextPosition{};
}

} // namespace

std::vector<FileProblem> checkSite(const Site& site, const SiteReadReport& report)
{
  std::vector<FileProblem> problems = report.problems;
  const auto& data = site.areas.data;

  std::map<CORBA::Long, std::vector<CORBA::ULong>> byId;
  // Records are added in rising order, so each list is sorted and its second entry is the first
  // repeat of that id.
  for (CORBA::ULong i = 0; i < data.length(); ++i) byId[data[i].id].push_back(i);

  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    const auto& area = data[i];
    // An area cut short by a reading problem is judged on what it has only
    // when its corner list was read in full.
    const bool cutShort = !report.complete && i + 1 == data.length();
    if (!cutShort) {
      const std::string never = "; the component never counts persons in it";
      switch (areaShape(area)) {
      case AreaShape::counts: break;
      case AreaShape::fewCorners:
        problems.push_back({startOf(report, i),
                            areaName(site, report, i) + " has " + std::to_string(area.vertexes.length()) +
                              " vertices, fewer than a polygon needs (3)" + never,
                            true});
        break;
      case AreaShape::notConvex:
        problems.push_back(
          {startOf(report, i),
           areaName(site, report, i) + " is not convex (a reflex corner, or a corner repeated)" + never, true});
        break;
      case AreaShape::noArea:
        problems.push_back({startOf(report, i),
                            areaName(site, report, i) + " encloses no area (all its corners lie on one line)" + never,
                            true});
        break;
      }
    }
    for (CORBA::ULong k = 0; k < area.links.length(); ++k) {
      const CORBA::Long target = area.links[k].id;
      const std::string which = "link " + std::to_string(k + 1) + " of " + std::to_string(area.links.length());
      // Tested before the lookup: the area's own id is in byId, so a link to itself would
      // otherwise pass as valid.
      if (target == area.id) {
        problems.push_back({startOf(report, i), areaName(site, report, i) + ": " + which + " names the area itself"});
      } else if (byId.find(target) == byId.end()) {
        problems.push_back({startOf(report, i), areaName(site, report, i) + ": " + which + " names area " +
                                                  std::to_string(target) + ", which the file does not hold"});
      }
    }
  }

  for (const auto& [id, records] : byId) {
    if (records.size() < 2) continue;
    std::string where;
    for (std::size_t r = 0; r < records.size(); ++r) {
      // Three records are joined as "record 1, record 4 and record 6": a comma between the earlier
      // ones, "and" before the last.
      if (r > 0) where += r + 1 == records.size() ? " and " : ", ";
      where += "record " + std::to_string(records[r] + 1);
      if (records[r] < report.areaStarts.size()) where += " (" + describe(report.areaStarts[records[r]]) + ")";
    }
    // One problem is added per id, however many records share it, and it is placed at the second
    // record, where the id first repeats.
    problems.push_back({startOf(report, records[1]), "area id " + std::to_string(id) + " is used by " +
                                                       std::to_string(records.size()) + " records: " + where});
  }
  return problems;
}

} // namespace atlasmind::site
