// Border links worked out from the areas' geometry, and `atlasmind links`.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <iosfwd>
#include <string>

namespace atlasmind::tools {

// Edges closer than a millimetre (in the site's metres) count as shared.
constexpr double defaultLinkTolerance = 0.001;

// Replaces every area's links by those its corners give: one link per piece of
// edge shared with another area. Two records with the same id never link to
// each other (the link could not say which one it means).
void relinkAreas(VORN::TimedAreaInfo& areas, double tolerance);

// Rewrites the links of the file at `path` ("-": the standard input) and
// writes the file to `out` ("-" for standard output; `path` itself, replaced
// whole, when empty).
// Reports what changed on `report`. Returns the exit code.
int runLinks(const std::string& path, double tolerance, const std::string& out, std::ostream& report);

} // namespace atlasmind::tools
