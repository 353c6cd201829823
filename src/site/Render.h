// A picture of a site: its grid, its areas and persons (`atlasmind render`,
// the README's pictures).
#pragma once

#include "Image.h"
#include "SiteFile.h"

#include <KoruGlobalPlanning.hh>

#include <string>
#include <vector>

namespace atlasmind::site {

struct Point
{
  double x = 0, y = 0;
};

// Colours of the picture; the tests and the documentation refer to them.
namespace palette {
constexpr Rgb unknownCell{232, 200, 120}; // stored value 255 (file value outside [0, 1])
constexpr Rgb outsideMap{214, 226, 240};  // beyond the stored grid, or no grid at all
constexpr Rgb convexArea{30, 90, 220};    // outline of an area the component counts in
constexpr Rgb nonConvexArea{220, 30, 30}; // dashed outline of an area that never counts
constexpr Rgb borderLink{20, 160, 60};    // border segment of a link
constexpr Rgb person{255, 120, 0};
constexpr Rgb personRim{90, 40, 0};
constexpr Rgb labelText{20, 20, 20};
constexpr Rgb labelPlate{255, 255, 255};
} // namespace palette

// Grey of a stored occupancy percentage: 0 (free) is white, 100 black.
std::uint8_t occupancyGrey(std::uint8_t percent);

struct RenderOptions
{
  int scale = 0; // pixels per grid cell; 0 picks one from the picture's size
  std::vector<Point> persons;
  std::string source; // named in the title, with the time of drawing
};

// The bands around the map: the title above it, the legend and scale bar
// below it; the picture is at least minPictureWidth wide so the legend fits.
constexpr int titleBand = 34;
constexpr int legendBand = 74;
constexpr int minPictureWidth = 800;

// Area colours by population, as on the live page: the fill of an area that
// counts `population` persons when the most in any area is `top`.
Rgb populationColour(long population, long top);

// The persons per area as the component counts them: a person belongs to
// the first area, in list order, that counts persons and contains it. (A
// plain loop for pictures; the component's own tally is in src/services.)
std::vector<long> populationsOf(const VORN::TimedAreaInfo& areas, const std::vector<Point>& persons);

// How the picture's pixels relate to the site's coordinates.
struct RenderFrame
{
  double x0 = 0, y0 = 0;          // site coordinates of the picture's lower-left corner
  double cellW = 1, cellH = 1;    // size of one grid cell in site units
  int firstCol = 0, firstRow = 0; // grid column and row of the lower-left picture cell
  int cols = 0, rows = 0;         // picture size in cells
  int scale = 1;                  // pixels per cell
  double px(double x) const { return (x - x0) / cellW * scale; }
  double py(double y) const { return rows * scale - (y - y0) / cellH * scale; }
};

// The map part of the picture covers the grid and every area corner and
// border point, extended to whole grid cells; persons only when there is
// neither, so one far-off person cannot blow the picture up.
RenderFrame frameFor(const Site& site, const RenderOptions& options);
Raster renderSite(const Site& site, const RenderOptions& options, std::vector<std::string>& notes);
// Gives back the font caches the pictures filled; for a process that draws
// no more (so that leak checkers see none). Not while a picture is drawn.
void releaseRenderCaches();

} // namespace atlasmind::site
