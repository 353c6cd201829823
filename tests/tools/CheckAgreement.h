// Whether the tool's check and the component's loader agree on a file: both
// read it through one grammar, and check refuses more (a word the loader
// takes only in part, a negative width), so
// - when check reads the whole file, the loader does too and holds the same
//   grid and areas;
// - when check stops at a value the loader cannot take either, the loader
//   stops at the same value, at the same byte, with the same partial results;
// - when check stops at a value the loader takes, the loader reads on, and if
//   it stops, then later in the file.
// Shared by the suite's test and the loader's fuzz target.
#pragma once

#include "SiteFile.h"

#include <AreaFile.h>
#include <AreaFileSections.h>
#include <LoadDescription.h>

#include <string>

namespace checkagreement {

enum class Verdict { bothRead, bothStop, checkStricter };

struct Agreement
{
  Verdict verdict = Verdict::bothRead;
  std::string disagreement; // empty when they agree
};

inline std::string describePlace(const atlasmind::AreaFilePlace& at)
{
  return "field " + std::to_string(static_cast<int>(at.field)) + " element " + std::to_string(at.index) + "/" +
         std::to_string(at.count) + " area " + std::to_string(at.area) + "/" + std::to_string(at.areas) + " id " +
         std::to_string(at.areaId);
}

inline Agreement compareCheckWithLoader(const std::string& path)
{
  atlasmind::site::SiteReadReport report;
  const atlasmind::site::Site site = atlasmind::site::readSiteFile(path, report);

  atlasmind::AreaFile file;
  if (!file.open(path)) return {Verdict::bothRead, "the loader cannot open " + path};
  atlasmind::AreaFileText text(file);
  atlasmind::AreaFileStop stop;
  ZADU::TimedAbsoluteOGMapData grid = ZADU::TimedAbsoluteOGMapData();
  VORN::TimedAreaInfo areas = VORN::TimedAreaInfo();
  atlasmind::readGridSection(file, text, grid, &stop);
  if (!stop.stopped) atlasmind::readAreaSection(text, areas, &stop);

  const std::string loaded = reference::describeLoad("", false, grid, areas);
  const std::string checked = reference::describeLoad("", false, site.map, site.areas);
  const std::string checkStop = report.stop.stopped ? "check stops at byte " + std::to_string(report.stop.offset) +
                                                        ", " + describePlace(report.stop.place)
                                                    : "check reads it all";
  const std::string loaderStop =
    stop.stopped ? "the loader stops at byte " + std::to_string(stop.offset) + ", " + describePlace(stop.place)
                 : "the loader reads it all";
  const std::string both = checkStop + "; " + loaderStop;

  if (!report.stop.stopped) {
    if (stop.stopped) return {Verdict::bothRead, both};
    if (loaded != checked)
      return {Verdict::bothRead, "the results differ\n--- check:\n" + checked + "--- loader:\n" + loaded};
    return {Verdict::bothRead, ""};
  }
  if (report.stop.componentReadsOn) {
    if (stop.stopped && stop.offset < report.stop.offset) return {Verdict::checkStricter, both};
    return {Verdict::checkStricter, ""};
  }
  if (!stop.stopped || stop.offset != report.stop.offset ||
      describePlace(stop.place) != describePlace(report.stop.place))
    return {Verdict::bothStop, both};
  if (loaded != checked)
    return {Verdict::bothStop, both + "; the results differ\n--- check:\n" + checked + "--- loader:\n" + loaded};
  return {Verdict::bothStop, ""};
}

} // namespace checkagreement
