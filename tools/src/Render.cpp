/*
 * Draws a site as a picture. frameFor() first settles which cells the picture covers and how many
 * pixels each takes, and throws a ToolError when that would be too large; renderSite() then makes
 * the raster and places cells, outlines, links, persons and labels through that one frame. Later
 * layers cover earlier ones, so the order of the passes matters. Oddities that do not stop the
 * drawing are appended to the caller's notes.
 */
#include "Render.h"

#include "Convexity.h"
#include "Font.h"
#include "ToolError.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace atlasmind::tools {

// 0 percent is white (255), 20 gives 204 and 100 is black (0). Above 100 the result would go
// negative and wrap in the cast, so callers must sort out such cells first.
std::uint8_t occupancyGrey(std::uint8_t percent)
{
  return static_cast<std::uint8_t>(std::lround(255.0 - percent * 2.55));
}

namespace {

// Limits the sides twice in frameFor(): in cells, where excess is an error, and in pixels, where
// the scale gives way.
constexpr int maxPictureSide = 16384;

// Must hold before positions are divided by the cell size. It does not look at the cells
// themselves, which may be fewer than width * height.
bool hasGrid(const Site& site)
{
  const auto& c = site.map.mapconfig;
  return c.width > 0 && c.height > 0 && std::isfinite(c.xScale) && std::isfinite(c.yScale) && c.xScale > 0 &&
         c.yScale > 0 && std::isfinite(c.origin.position.x) && std::isfinite(c.origin.position.y);
}

// Visits area corners, both ends of the links, and persons. Points that are not finite are passed
// on too, so the callback has to skip them.
template <class F>
void forEachPoint(const Site& site, const RenderOptions& options, F&& f)
{
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i) {
    const auto& a = site.areas.data[i];
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) f(a.vertexes[j].x, a.vertexes[j].y);
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      f(a.links[k].boder.p1.x, a.links[k].boder.p1.y);
      f(a.links[k].boder.p2.x, a.links[k].boder.p2.y);
    }
  }
  for (const Point& p : options.persons) f(p.x, p.y);
}

} // namespace

// The window starts as the whole grid, if there is one, and grows by whole cells until it holds
// each finite point.
RenderFrame frameFor(const Site& site, const RenderOptions& options)
{
  RenderFrame frame;
  double gx0 = 0, gy0 = 0;
  double colMin = 0, colMax = 0, rowMin = 0, rowMax = 0;
  bool any = false;
  if (hasGrid(site)) {
    const auto& c = site.map.mapconfig;
    frame.cellW = c.xScale;
    frame.cellH = c.yScale;
    gx0 = c.origin.position.x;
    gy0 = c.origin.position.y;
    colMax = c.width;
    rowMax = c.height;
    any = true;
  } else {
    // No grid to align to: a virtual grid of 256 cells across the drawing.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    forEachPoint(site, options, [&](double x, double y) {
      if (!std::isfinite(x) || !std::isfinite(y)) return;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    });
    // With no finite point the bounds are still infinity and minus infinity; the drawing then
    // shrinks to the origin.
    if (!(minX <= maxX)) minX = maxX = minY = maxY = 0;
    double extent = std::max(maxX - minX, maxY - minY);
    // A single point has no extent, and a cell size of 0 would break the divisions below.
    if (!(extent > 0)) extent = 1;
    frame.cellW = frame.cellH = extent / 256;
    gx0 = minX;
    gy0 = minY;
  }
  forEachPoint(site, options, [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double qc = (x - gx0) / frame.cellW, qr = (y - gy0) / frame.cellH;
    // Without a grid the first point seeds the bounds; starting from 0 is right only for a grid.
    if (!any) {
      colMin = colMax = std::floor(qc);
      rowMin = rowMax = std::floor(qr);
      any = true;
    }
    // Outward rounding keeps cells whole: on a grid of 100 columns a point at -2.3 makes colMin
    // -3, so the picture has 103 columns.
    colMin = std::min(colMin, std::floor(qc));
    colMax = std::max(colMax, std::ceil(qc));
    rowMin = std::min(rowMin, std::floor(qr));
    rowMax = std::max(rowMax, std::ceil(qr));
  });
  // Points on the last line of cells still need a cell to show in.
  if (colMax <= colMin) colMax = colMin + 1;
  if (rowMax <= rowMin) rowMax = rowMin + 1;
  // Tested while the bounds are still doubles, before a far-off point could overflow the casts to
  // int.
  if (colMax - colMin > maxPictureSide || rowMax - rowMin > maxPictureSide)
    throw ToolError("the picture would be " + formatReal(colMax - colMin) + " x " + formatReal(rowMax - rowMin) +
                    " cells wide, more than " + std::to_string(maxPictureSide) +
                    " per side: the grid or some area, link or person lies far off");
  frame.firstCol = static_cast<int>(colMin);
  frame.firstRow = static_cast<int>(rowMin);
  frame.cols = static_cast<int>(colMax - colMin);
  frame.rows = static_cast<int>(rowMax - rowMin);
  // Moved by whole cells from the grid's origin, so cell borders stay where the map has them.
  frame.x0 = gx0 + frame.firstCol * frame.cellW;
  frame.y0 = gy0 + frame.firstRow * frame.cellH;
  const int longest = std::max(frame.cols, frame.rows);
  // The automatic scale aims at 1200 pixels on the longer side: 103 cells give 11, 10 cells give
  // 120 cut to 64, and 2000 cells give 0 raised to 1.
  frame.scale = options.scale > 0 ? options.scale : std::clamp(1200 / longest, 1, 64);
  // A requested scale is lowered as well: 1000 cells at 20 come down to 16. Scale 1 fits, as the
  // cell counts were checked above.
  while (frame.scale > 1 && (static_cast<long>(frame.cols) * frame.scale > maxPictureSide ||
                             static_cast<long>(frame.rows) * frame.scale > maxPictureSide))
    --frame.scale;
  return frame;
}

Raster renderSite(const Site& site, const RenderOptions& options, std::vector<std::string>& notes)
{
  const RenderFrame f = frameFor(site, options);
  const int width = f.cols * f.scale, height = f.rows * f.scale;
  Raster raster(width, height, palette::outsideMap);

  if (hasGrid(site)) {
    const auto& c = site.map.mapconfig;
    const auto& cells = site.map.cells;
    for (int r = 0; r < f.rows; ++r) {
      const long row = static_cast<long>(f.firstRow) + r;
      // The window can reach past the grid; pixels there keep the outsideMap colour the raster was
      // filled with.
      if (row < 0 || row >= static_cast<long>(c.height)) continue;
      for (int k = 0; k < f.cols; ++k) {
        const long col = static_cast<long>(f.firstCol) + k;
        if (col < 0 || col >= static_cast<long>(c.width)) continue;
        const unsigned long i = static_cast<unsigned long>(col) + static_cast<unsigned long>(row) * c.width;
        Rgb colour = palette::unknownCell;
        // Cells the array lacks and values above 100 both stay unknown; the length test must come
        // first to keep the access in bounds.
        if (i < cells.length() && cells[static_cast<CORBA::ULong>(i)] <= 100) {
          const std::uint8_t g = occupancyGrey(cells[static_cast<CORBA::ULong>(i)]);
          colour = {g, g, g};
        }
        // Grid rows count upwards but picture rows downwards: with 10 rows at scale 4, row 0 is
        // drawn at y = 36.
        raster.fillRect(k * f.scale, (f.rows - 1 - r) * f.scale, f.scale, f.scale, colour);
      }
    }
    if (cells.length() < static_cast<unsigned long>(c.width) * c.height)
      notes.push_back("the grid holds " + std::to_string(cells.length()) + " of " +
                      std::to_string(static_cast<unsigned long>(c.width) * c.height) +
                      " cells; the missing ones are drawn as unknown");
  }

  const int smaller = std::min(width, height);
  // Line and letter sizes follow the shorter side: 600 pixels give thickness 3 and text scale 2.
  const int thickness = std::clamp(static_cast<int>(std::lround(smaller / 200.0)), 1, 8);
  const int textScale = std::clamp(static_cast<int>(std::lround(smaller / 300.0)), 1, 6);
  // Points on the far edges map to the pixel just inside the picture.
  auto X = [&](double x) { return std::clamp(f.px(x), 0.0, width - 0.5); };
  auto Y = [&](double y) { return std::clamp(f.py(y), 0.0, height - 0.5); };

  const auto& data = site.areas.data;
  // Kept from the outline pass for the label pass, so both treat an area alike.
  std::vector<AreaShape> shapes(data.length());
  int nonConvex = 0;
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    const auto& a = data[i];
    shapes[i] = areaShape(a);
    const bool counts = shapes[i] == AreaShape::counts;
    if (!counts) ++nonConvex;
    const Rgb colour = counts ? palette::convexArea : palette::nonConvexArea;
    const int dash = counts ? 0 : 3 * thickness + 2;
    const CORBA::ULong n = a.vertexes.length();
    for (CORBA::ULong j = 0; j < n; ++j) {
      const auto& p = a.vertexes[j];
      // The modulo joins the last corner to the first. With no corners the loop does not run, so n
      // = 0 never divides.
      const auto& q = a.vertexes[(j + 1) % n];
      raster.line(X(p.x), Y(p.y), X(q.x), Y(q.y), colour, thickness, dash);
    }
  }
  for (CORBA::ULong i = 0; i < data.length(); ++i)
    for (CORBA::ULong k = 0; k < data[i].links.length(); ++k) {
      const auto& b = data[i].links[k].boder;
      // Drawn after all outlines and twice as thick, or the edges of the neighbouring areas would
      // hide the links.
      raster.line(X(b.p1.x), Y(b.p1.y), X(b.p2.x), Y(b.p2.y), palette::borderLink, 2 * thickness);
    }
  // Persons under the labels: a label must stay readable.
  const double radius = std::max(2.5, 2.0 * thickness + 1.5);
  for (const Point& p : options.persons) {
    // The larger disc goes first; what the second leaves uncovered is a rim as wide as
    // `thickness`.
    raster.disc(X(p.x), Y(p.y), radius + thickness, palette::personRim);
    raster.disc(X(p.x), Y(p.y), radius, palette::person);
  }
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    const auto& a = data[i];
    // Skipped here because the mean below would divide by zero.
    if (a.vertexes.length() == 0) {
      notes.push_back("area " + std::to_string(a.id) + " has no corners and is not drawn");
      continue;
    }
    // The label sits at the mean of the corners, which can fall outside an area that is not
    // convex.
    double sx = 0, sy = 0;
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) sx += a.vertexes[j].x, sy += a.vertexes[j].y;
    const int cx = static_cast<int>(X(sx / a.vertexes.length()));
    const int cy = static_cast<int>(Y(sy / a.vertexes.length()));
    double minPx = width, maxPx = 0;
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j)
      minPx = std::min(minPx, X(a.vertexes[j].x)), maxPx = std::max(maxPx, X(a.vertexes[j].x));
    std::vector<std::string> lines{"#" + std::to_string(a.id), "POP " + std::to_string(a.population)};
    const bool counts = shapes[i] == AreaShape::counts;
    if (!counts) {
      std::string note = shapeNote(shapes[i]);
      // toupper is undefined for negative values, hence the cast through unsigned char.
      for (char& ch : note) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      lines.push_back(note);
    }
    // Glyphs advance by a fixed step, so the line with the most characters is also the widest.
    std::size_t longest = 0;
    for (const auto& text : lines) longest = std::max(longest, text.size());
    // Smaller letters for narrow areas, so that labels stay inside.
    int scale = textScale;
    while (scale > 1 && textWidth(std::string(longest, 'M'), scale) > 0.9 * (maxPx - minPx)) --scale;
    const int lineStep = textHeight(scale) + 3 * scale;
    // Centres the block on cy: three lines with a step of 20 are centred at cy - 20, cy and cy +
    // 20.
    int y = cy - (static_cast<int>(lines.size()) - 1) * lineStep / 2;
    for (const auto& text : lines) {
      drawLabel(raster, cx, y, text, scale, counts ? palette::labelText : palette::nonConvexArea,
                palette::labelPlate);
      y += lineStep;
    }
  }
  if (nonConvex > 0)
    notes.push_back(std::to_string(nonConvex) + (nonConvex == 1 ? " area is" : " areas are") +
                    " drawn dashed red: the component never counts persons in " + (nonConvex == 1 ? "it" : "them") +
                    " (not convex, too few corners, or no area)");

  return raster;
}

} // namespace atlasmind::tools
