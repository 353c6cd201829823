// Border links worked out from the areas' geometry.
#pragma once

#include <KoruGlobalPlanning.hh>
#include <ZADU.hh>

#include <iosfwd>
#include <string>

namespace atlasmind::site {

// Edges closer than a millimetre (in the site's metres) count as shared.
constexpr double defaultLinkTolerance = 0.001;

// A person passes where both cells beside the border are below this
// occupancy (a percentage): more likely free than not. Unknown cells (255)
// and the world outside the grid never are.
constexpr int defaultLinkFreeBelow = 50;
// Narrower openings are gaps in a wall, not doors.
constexpr double defaultLinkMinWidth = 0.5;

struct LinkRules
{
  double tolerance = defaultLinkTolerance;
  double minWidth = defaultLinkMinWidth; // metres
  int freeBelow = defaultLinkFreeBelow;  // occupancy percentage, 0..101
};

// Replaces every area's links by those its corners and the grid give: where
// an area shares a piece of edge with another, one link per stretch of that
// piece along which the grid is passable on both sides (passableStretches),
// at least rules.minWidth long. Without a grid every shared piece is a link.
// Two records with the same id never link to each other (the link could not
// say which one it means). A link the area already had to the same neighbour
// whose ends lie within two and a half cells of a computed link's ends is
// kept as it was written: walls a cell or two thick place a door only that
// closely, the file's author exactly.
void relinkAreas(VORN::TimedAreaInfo& areas, const ZADU::TimedAbsoluteOGMapData* grid, const LinkRules& rules);

// The number of links of all areas together.
CORBA::ULong linkCount(const VORN::TimedAreaInfo& areas);

// Writes `content` beside `path` and renames it over `path`, so that a reader
// (the component reloading) sees the old file or the new one, never half of
// one. Throws Error naming the file and the cause.
void replaceFile(const std::string& path, const std::string& content);

} // namespace atlasmind::site
