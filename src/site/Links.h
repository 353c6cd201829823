// Border links worked out from the areas' geometry.
#pragma once

#include <KoruGlobalPlanning.hh>

#include <iosfwd>
#include <string>

namespace atlasmind::site {

// Edges closer than a millimetre (in the site's metres) count as shared.
constexpr double defaultLinkTolerance = 0.001;

// Replaces every area's links by those its corners give: one link per piece of
// edge shared with another area. Two records with the same id never link to
// each other (the link could not say which one it means).
void relinkAreas(VORN::TimedAreaInfo& areas, double tolerance);

// The number of links of all areas together.
CORBA::ULong linkCount(const VORN::TimedAreaInfo& areas);

// Writes `content` beside `path` and renames it over `path`, so that a reader
// (the component reloading) sees the old file or the new one, never half of
// one. Throws Error naming the file and the cause.
void replaceFile(const std::string& path, const std::string& content);

} // namespace atlasmind::site
