/*
 * Draws a site as a picture: occupancy grid, areas, links, persons, labels, title and legend.
 * frameFor() first decides which cells the picture covers and how many pixels each gets; a Sheet
 * then holds the cairo canvas and turns site points into pixels for the drawing functions.
 * renderSite() calls these from the bottom layer to the top, since later strokes cover earlier
 * ones, and rasterOf() copies the finished canvas out. The drawing functions share one cairo
 * context, so font, dash and clip last until changed. Remarks for the user collect in notes, while
 * a picture that cannot be made throws Error.
 */
#include "Render.h"

#include "Convexity.h"
#include "SiteError.h"

#include <Polygon2.h>
#include <Vec2.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>

namespace atlasmind::site {

// 0 percent gives white (255), 20 gives 255 - 51 = 204 and 100 gives black (0). Above 100 the
// result would be negative and wrap, so fillGridPixels() sorts such cells out beforehand.
std::uint8_t occupancyGrey(std::uint8_t percent)
{
  return static_cast<std::uint8_t>(std::lround(255.0 - percent * 2.55));
}

namespace {

// Limits the map's cells per side and, after scaling, its pixels per side; the title and legend
// bands come on top.
constexpr int maxPictureSide = 16384;

// The finite checks matter because frameFor() divides by the scales and starts from the origin:
// one NaN would spread to all coordinates.
bool hasGrid(const Site& site)
{
  const auto& c = site.map.mapconfig;
  return c.width > 0 && c.height > 0 && std::isfinite(c.xScale) && std::isfinite(c.yScale) && c.xScale > 0 &&
         c.yScale > 0 && std::isfinite(c.origin.position.x) && std::isfinite(c.origin.position.y);
}

// Visits the points that the frame must cover. Persons count only where there is neither a grid
// nor a corner, so someone far away does not stretch the picture of a known site; links alone do
// not set any. Coordinates are passed on unchecked, so f has to skip those that are not finite.
template <class F>
void forEachPoint(const Site& site, const RenderOptions& options, F&& f)
{
  bool any = false;
  for (CORBA::ULong i = 0; i < site.areas.data.length(); ++i) {
    const auto& a = site.areas.data[i];
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) f(a.vertexes[j].x, a.vertexes[j].y), any = true;
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      f(a.links[k].boder.p1.x, a.links[k].boder.p1.y);
      f(a.links[k].boder.p2.x, a.links[k].boder.p2.y);
    }
  }
  if (!any && !hasGrid(site))
    for (const Point& p : options.persons) f(p.x, p.y);
}

} // namespace

// Works in cell units relative to the grid's origin and rounds outwards to whole cells, so that
// drawn cells coincide with grid cells. With cells of 0.05, the origin at 0 and a width of 100, a
// corner at x = -0.12 lies at column -2.4: firstCol becomes -3, cols 103 and x0 -0.15.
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
    // Without a finite point the minimum is still +infinity and the maximum -infinity; both
    // collapse to 0. A single point has no extent either and gets 1, so the cell size is never 0.
    if (!(minX <= maxX)) minX = maxX = minY = maxY = 0;
    double extent = std::max(maxX - minX, maxY - minY);
    if (!(extent > 0)) extent = 1;
    frame.cellW = frame.cellH = extent / 256;
    gx0 = minX;
    gy0 = minY;
  }
  forEachPoint(site, options, [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double qc = (x - gx0) / frame.cellW, qr = (y - gy0) / frame.cellH;
    // Without a grid the bounds have no starting value yet, so the first finite point sets them
    // instead of being compared with 0.
    if (!any) {
      colMin = colMax = std::floor(qc);
      rowMin = rowMax = std::floor(qr);
      any = true;
    }
    colMin = std::min(colMin, std::floor(qc));
    colMax = std::max(colMax, std::ceil(qc));
    rowMin = std::min(rowMin, std::floor(qr));
    rowMax = std::max(rowMax, std::ceil(qr));
  });
  // Points on the last line of cells still need a cell to show in.
  if (colMax <= colMin) colMax = colMin + 1;
  if (rowMax <= rowMin) rowMax = rowMin + 1;
  // Checked while still double, because converting a value too large for int is undefined.
  if (colMax - colMin > maxPictureSide || rowMax - rowMin > maxPictureSide)
    throw Error("the picture would be " + formatReal(colMax - colMin) + " x " + formatReal(rowMax - rowMin) +
                " cells wide, more than " + std::to_string(maxPictureSide) +
                " per side: the grid or some area, link or person lies far off");
  frame.firstCol = static_cast<int>(colMin);
  frame.firstRow = static_cast<int>(rowMin);
  frame.cols = static_cast<int>(colMax - colMin);
  frame.rows = static_cast<int>(rowMax - rowMin);
  frame.x0 = gx0 + frame.firstCol * frame.cellW;
  frame.y0 = gy0 + frame.firstRow * frame.cellH;
  const int longest = std::max(frame.cols, frame.rows);
  // Aims at about 1200 pixels on the longer side by whole division: 200 cells get 6 pixels each,
  // 10 cells would get 120 and are held at 64, and 2000 cells give 0, raised to 1.
  frame.scale = options.scale > 0 ? options.scale : std::clamp(1200 / longest, 1, 64);
  // Also applies to a requested scale: 1000 columns at 20 would be 20000 pixels, so it falls to
  // 16. Scale 1 always fits, thanks to the check on cells above.
  while (frame.scale > 1 && (static_cast<long>(frame.cols) * frame.scale > maxPictureSide ||
                             static_cast<long>(frame.rows) * frame.scale > maxPictureSide))
    --frame.scale;
  return frame;
}

Rgb populationColour(long population, long top)
{
  // The page's ramp, light to dark.
  static const Rgb ramp[] = {{255, 247, 214}, {253, 226, 154}, {253, 184, 99},
                             {244, 121, 62},  {215, 48, 39},   {142, 12, 37}};
  constexpr int n = sizeof ramp / sizeof ramp[0];
  if (population <= 0) return ramp[0];
  const double t = std::min(1.0, static_cast<double>(population) / static_cast<double>(std::max(1L, top)));
  // Colour 0 is kept for empty areas, the other five share 1 to top. The 1.0001 keeps exact
  // fractions in the lower step: with top 5, population 1 gives 0.2 * 4.9999 = 0.99998, thus
  // colour 1, and 5 gives 4.9999, thus colour 5.
  return ramp[std::min(n - 1, 1 + static_cast<int>(t * (n - 1.0001)))];
}

// The result has one entry per area, in the areas' order; those that count nobody stay at 0 but
// keep their place, so indices match.
std::vector<long> populationsOf(const VORN::TimedAreaInfo& areas, const std::vector<Point>& persons)
{
  std::vector<Polygon2> polygons;
  std::vector<bool> counts;
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    std::vector<Vec2> corners;
    for (CORBA::ULong j = 0; j < areas.data[i].vertexes.length(); ++j)
      corners.emplace_back(areas.data[i].vertexes[j].x, areas.data[i].vertexes[j].y);
    polygons.emplace_back(corners);
    counts.push_back(countsPersons(areas.data[i]));
  }
  std::vector<long> population(areas.data.length(), 0);
  for (const Point& p : persons)
    for (std::size_t i = 0; i < polygons.size(); ++i)
      if (counts[i] && polygons[i].contains(p.x, p.y)) {
        ++population[i];
        // A person inside overlapping areas counts only for the first of them, so the sum never
        // exceeds the number of persons.
        break;
      }
  return population;
}

namespace {

// Owns the surface and its context. The surface must stay declared before cr, which is created
// from it.
struct Cairo
{
  cairo_surface_t* surface;
  cairo_t* cr;
  Cairo(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr(cairo_create(surface))
  {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
      throw Error("cannot make a picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  }
  ~Cairo()
  {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Cairo(const Cairo&) = delete;
  Cairo& operator=(const Cairo&) = delete;
};

void colour(cairo_t* cr, Rgb c, double alpha = 1.0)
{
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

void font(cairo_t* cr, double size, bool bold)
{
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Measures with the font now set, so font() has to come first. The advance, unlike the ink's
// width, includes spaces at the ends.
double textWidth(cairo_t* cr, const std::string& text)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Text with its left end at x and its baseline at y.
void text(cairo_t* cr, double x, double y, const std::string& s, Rgb c)
{
  colour(cr, c);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

// Lines of text centred on (cx, cy) over an opaque plate with a rim.
void label(cairo_t* cr, double cx, double cy, const std::vector<std::string>& lines, double size, Rgb ink, Rgb rim)
{
  font(cr, size, true);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  double w = 0;
  for (const auto& l : lines) w = std::max(w, textWidth(cr, l));
  const double lineH = fe.ascent + fe.descent;
  const double h = lineH * static_cast<double>(lines.size());
  const double pad = std::max(2.0, size / 5);
  const double x0 = std::round(cx - w / 2 - pad), y0 = std::round(cy - h / 2 - pad);
  // The half pixel puts the one-pixel rim on the middle of a pixel row; on whole coordinates it
  // would blur over two.
  cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, std::round(w + 2 * pad), std::round(h + 2 * pad));
  colour(cr, palette::labelPlate);
  cairo_fill_preserve(cr);
  colour(cr, rim);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  double y = y0 + pad + fe.ascent;
  for (const auto& l : lines) {
    text(cr, cx - textWidth(cr, l) / 2, y, l, ink);
    y += lineH;
  }
}

// A length of 1, 2 or 5 times a power of ten, near `about`.
double roundLength(double about)
{
  // For 37, p is 10: 50 is too long, 20 fits and is returned. `about` must be positive, as the
  // logarithm needs it. The final return covers rounding that leaves even 1 * p slightly above
  // `about`.
  const double p = std::pow(10.0, std::floor(std::log10(about)));
  for (double m : {5.0, 2.0, 1.0})
    if (m * p <= about) return m * p;
  return p;
}

std::string lengthText(double v)
{
  if (v >= 1000) return formatReal(v / 1000) + " km";
  if (v >= 1) return formatReal(v) + " m";
  return formatReal(v * 100) + " cm";
}

std::string utcNow()
{
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
  return buf;
}

// One picture being drawn: the canvas, where the map lies on it, and the
// sizes that follow from the map's size.
struct Sheet
{
  // Members are initialised in the order of their declaration, and each uses earlier ones, so that
  // order must stay. The frame is kept by reference and has to outlive the sheet.
  Sheet(const RenderFrame& frame, int pictureWidth)
    : f(frame),
      mapW(frame.cols * frame.scale),
      mapH(frame.rows * frame.scale),
      width(pictureWidth),
      height(titleBand + mapH + legendBand),
      canvas(width, height),
      cr(canvas.cr)
  {
  }
  const RenderFrame& f;
  const int mapW, mapH, width, height;
  Cairo canvas;
  cairo_t* cr;

  int smaller() const { return std::min(mapW, mapH); }
  // Picture coordinates of a site point, kept on the map.
  double X(double x) const { return std::clamp(f.px(x), 0.0, mapW - 0.5); }
  // Clamped on the map before the title band is added, so no point lands in the title or the
  // legend.
  double Y(double y) const { return titleBand + std::clamp(f.py(y), 0.0, mapH - 0.5); }
};

const Rgb bandColour{244, 246, 248}, inkColour{20, 28, 40};

// One pixel per cell in the picture's rows, bottom row last.
void fillGridPixels(const Site& site, const RenderFrame& f, unsigned char* data, int stride)
{
  const auto& c = site.map.mapconfig;
  const auto& cells = site.map.cells;
  const bool gridded = hasGrid(site);
  for (int r = 0; r < f.rows; ++r) {
    // Row 0 of the frame is the lowest on the site but goes to the last line of the picture. The
    // stride is in bytes, hence the sum before the cast.
    auto* px = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(f.rows - 1 - r) * stride);
    const long row = static_cast<long>(f.firstRow) + r;
    for (int k = 0; k < f.cols; ++k) {
      const long col = static_cast<long>(f.firstCol) + k;
      Rgb cell = palette::outsideMap;
      // The frame may reach beyond the grid on any side, so row and col can be negative; the
      // signed comparisons keep those cells outside.
      if (gridded && row >= 0 && row < static_cast<long>(c.height) && col >= 0 && col < static_cast<long>(c.width)) {
        const unsigned long i = static_cast<unsigned long>(col) + static_cast<unsigned long>(row) * c.width;
        // Cells are stored row by row: column 5 of row 2 in a grid 100 wide is cell 205. Those
        // missing from a short grid or holding more than 100 stay unknown.
        cell = palette::unknownCell;
        if (i < cells.length() && cells[static_cast<CORBA::ULong>(i)] <= 100) {
          const std::uint8_t g = occupancyGrey(cells[static_cast<CORBA::ULong>(i)]);
          cell = {g, g, g};
        }
      }
      // The layout of cairo's RGB24: one native 32-bit word with red in bits 16 to 23. rasterOf()
      // takes it apart the same way.
      px[k] = (std::uint32_t{cell.r} << 16) | (std::uint32_t{cell.g} << 8) | cell.b;
    }
  }
}

// The grid, scaled without smoothing so that cells keep their exact colours.
void drawGrid(Sheet& s, const Site& site, std::vector<std::string>& notes)
{
  const RenderFrame& f = s.f;
  cairo_surface_t* grid = cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.cols, f.rows);
  // Cairo wants a flush before its pixels are touched directly and mark_dirty after, or it may
  // draw from a stale copy.
  cairo_surface_flush(grid);
  fillGridPixels(site, f, cairo_image_surface_get_data(grid), cairo_image_surface_get_stride(grid));
  cairo_surface_mark_dirty(grid);
  cairo_save(s.cr);
  // Translated before scaling, so that the title band counts in pixels and not in cells.
  cairo_translate(s.cr, 0, titleBand);
  cairo_scale(s.cr, f.scale, f.scale);
  cairo_set_source_surface(s.cr, grid, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(s.cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(s.cr, 0, 0, f.cols, f.rows);
  cairo_fill(s.cr);
  cairo_restore(s.cr);
  cairo_surface_destroy(grid);
  const auto& c = site.map.mapconfig;
  const unsigned long expected = static_cast<unsigned long>(c.width) * c.height;
  if (hasGrid(site) && site.map.cells.length() < expected)
    notes.push_back("the grid holds " + std::to_string(site.map.cells.length()) + " of " + std::to_string(expected) +
                    " cells; the missing ones are drawn as unknown");
}

// What each area is drawn with: its shape's verdict and its population, as
// stored or counted from the persons drawn; `top` scales the colours.
struct AreaLook
{
  // Both vectors are indexed like the site's areas. top starts at 5 so that a nearly empty site
  // does not show 1 or 2 persons in the darkest colour.
  std::vector<AreaShape> shapes;
  std::vector<long> population;
  long top = 5;
  int nonConvex = 0;
};

AreaLook lookOfAreas(const Site& site, const RenderOptions& options, std::vector<std::string>& notes)
{
  const auto& data = site.areas.data;
  AreaLook look;
  look.shapes.resize(data.length());
  look.population.resize(data.length());
  for (CORBA::ULong i = 0; i < data.length(); ++i) look.population[i] = data[i].population;
  // Persons given for drawing replace all stored populations, so that numbers and dots in one
  // picture agree. This comes before the loop below, which takes top from the final values.
  if (!options.persons.empty()) {
    look.population = populationsOf(site.areas, options.persons);
    long counted = 0;
    for (long p : look.population) counted += p;
    notes.push_back("populations counted from the " + std::to_string(options.persons.size()) +
                    (options.persons.size() == 1 ? " person" : " persons") + " drawn (" + std::to_string(counted) +
                    " in areas that count)");
  }
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    look.shapes[i] = areaShape(data[i]);
    // An area that counts nobody does not raise top, whatever population was stored for it.
    if (look.shapes[i] == AreaShape::counts)
      look.top = std::max(look.top, look.population[i]);
    else
      ++look.nonConvex;
  }
  return look;
}

double lineThickness(const Sheet& s)
{
  return std::clamp(s.smaller() / 200.0, 2.0, 8.0);
}

// Outlines filled by population; areas that count nobody dashed red.
void drawAreaOutlines(Sheet& s, const VORN::TimedAreaInfo& areas, const AreaLook& look)
{
  const double thickness = lineThickness(s);
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    const auto& a = areas.data[i];
    const bool counts = look.shapes[i] == AreaShape::counts;
    if (a.vertexes.length() == 0) continue;
    cairo_new_path(s.cr);
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j)
      cairo_line_to(s.cr, s.X(a.vertexes[j].x), s.Y(a.vertexes[j].y));
    cairo_close_path(s.cr);
    if (counts && look.population[i] > 0) {
      colour(s.cr, populationColour(look.population[i], look.top), 0.55);
      // Filling keeps the path, which the stroke below uses for the outline.
      cairo_fill_preserve(s.cr);
    }
    colour(s.cr, counts ? palette::convexArea : palette::nonConvexArea);
    cairo_set_line_width(s.cr, thickness);
    // A thickness of 4 gives dashes and gaps of 14 pixels. A count of 0 switches dashing off,
    // which each area must do anew because the setting outlasts the stroke.
    const double dash[] = {3 * thickness + 2};
    cairo_set_dash(s.cr, dash, counts ? 0 : 1, 0);
    cairo_stroke(s.cr);
  }
  cairo_set_dash(s.cr, nullptr, 0, 0);
}

void drawBorderLinks(Sheet& s, const VORN::TimedAreaInfo& areas)
{
  const double thickness = lineThickness(s);
  // Butt caps end a link exactly at its two points. At twice the outline's thickness it stays
  // visible over the area edge it lies on.
  cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_BUTT);
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i)
    for (CORBA::ULong k = 0; k < areas.data[i].links.length(); ++k) {
      const auto& b = areas.data[i].links[k].boder;
      cairo_move_to(s.cr, s.X(b.p1.x), s.Y(b.p1.y));
      cairo_line_to(s.cr, s.X(b.p2.x), s.Y(b.p2.y));
      colour(s.cr, palette::borderLink);
      cairo_set_line_width(s.cr, 2 * thickness);
      cairo_stroke(s.cr);
    }
}

// Persons go under the labels, so that a label stays readable. Those beyond
// the picture are drawn as hollow rings on its edge.
void drawPersons(Sheet& s, const std::vector<Point>& persons, std::vector<std::string>& notes)
{
  const double radius = std::clamp(s.smaller() / 150.0, 3.0, 8.0);
  long beyond = 0;
  for (const Point& p : persons) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
      ++beyond;
      continue;
    }
    const double px = s.f.px(p.x), py = s.f.py(p.y);
    // Judged on the unclamped position, since X() and Y() move everybody onto the map and would
    // make all look inside.
    const bool inside = px >= 0 && px <= s.mapW && py >= 0 && py <= s.mapH;
    cairo_new_path(s.cr);
    cairo_arc(s.cr, s.X(p.x), s.Y(p.y), radius, 0, 2 * M_PI);
    if (inside) {
      colour(s.cr, palette::person);
      cairo_fill_preserve(s.cr);
    } else {
      ++beyond;
    }
    colour(s.cr, palette::personRim);
    cairo_set_line_width(s.cr, inside ? 1.5 : 2.5);
    cairo_stroke(s.cr);
  }
  if (beyond > 0)
    notes.push_back(std::to_string(beyond) + (beyond == 1 ? " person lies" : " persons lie") +
                    " beyond the site (or at no finite place) and " + (beyond == 1 ? "is" : "are") +
                    " drawn as a ring on the picture's edge");
}

// Id and population at each area's corner mean, in smaller letters for narrow
// areas so that labels stay inside.
void drawAreaLabels(Sheet& s, const VORN::TimedAreaInfo& areas, const AreaLook& look, std::vector<std::string>& notes)
{
  const double labelSize = std::clamp(s.smaller() / 45.0, 11.0, 22.0);
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    const auto& a = areas.data[i];
    if (a.vertexes.length() == 0) {
      notes.push_back("area " + std::to_string(a.id) + " has no corners and is not drawn");
      continue;
    }
    double sx = 0, sy = 0, minPx = s.mapW, maxPx = 0;
    // The pixel bounds give the area's drawn width for the label, while the sums stay in site
    // coordinates and become the mean further down.
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) {
      sx += a.vertexes[j].x, sy += a.vertexes[j].y;
      minPx = std::min(minPx, s.X(a.vertexes[j].x)), maxPx = std::max(maxPx, s.X(a.vertexes[j].x));
    }
    const bool counts = look.shapes[i] == AreaShape::counts;
    std::vector<std::string> lines{"#" + std::to_string(a.id),
                                   counts ? std::to_string(look.population[i]) : "counts nobody"};
    double size = labelSize;
    font(s.cr, size, true);
    // Shrinks by 1 until the wider line takes at most 90 percent of the area's width: in an area
    // 50 pixels wide, 45. It stops at 8 or just under, so a label may still stick out of a very
    // narrow area.
    while (size > 8 && std::max(textWidth(s.cr, lines[0]), textWidth(s.cr, lines[1])) > 0.9 * (maxPx - minPx))
      font(s.cr, --size, true);
    label(s.cr, s.X(sx / a.vertexes.length()), s.Y(sy / a.vertexes.length()), lines, size,
          counts ? inkColour : palette::nonConvexArea, counts ? palette::convexArea : palette::nonConvexArea);
  }
  if (look.nonConvex > 0)
    notes.push_back(std::to_string(look.nonConvex) + (look.nonConvex == 1 ? " area is" : " areas are") +
                    " drawn dashed red: the component never counts persons in " +
                    (look.nonConvex == 1 ? "it" : "them") + " (not convex, too few corners, or no area)");
}

// Title: what and when.
void drawTitle(Sheet& s, const RenderOptions& options)
{
  font(s.cr, 15, true);
  const std::string title = options.source.empty() ? "Atlasmind site" : options.source;
  text(s.cr, 10, 23, title, inkColour);
  // Measured while the bold title font is still set; the smaller font for the time comes after.
  const double titleWidth = textWidth(s.cr, title);
  font(s.cr, 13, false);
  const std::size_t n = options.persons.size();
  text(s.cr, 10 + titleWidth + 12, 23,
       utcNow() + (n == 0 ? ""
                          : ", " + std::to_string(n) +
                              (n == 1 ? " person drawn"
                                      : " persons drawn, populations "
                                        "counted from them")),
       {80, 90, 104});
}

// The population ramp at the legend's left.
void drawPopulationRamp(Sheet& s, double ly, long top)
{
  font(s.cr, 12, false);
  text(s.cr, 10, ly + 10, "persons per area", inkColour);
  for (int k = 0; k < 6; ++k) {
    cairo_rectangle(s.cr, 10 + k * 22, ly + 16, 22, 12);
    // The shares of top are rounded up to whole persons: with top 10 the boxes stand for 0, 2, 4,
    // 6, 8 and 10, coloured by the function that fills the areas.
    colour(s.cr, populationColour(k == 0 ? 0 : (k * top + 4) / 5, top));
    cairo_fill(s.cr);
  }
  cairo_rectangle(s.cr, 10.5, ly + 16.5, 132, 12);
  colour(s.cr, {120, 120, 120});
  cairo_set_line_width(s.cr, 1);
  cairo_stroke(s.cr);
  font(s.cr, 11, false);
  text(s.cr, 10, ly + 42, "0", inkColour);
  // The plus, because populationColour() gives top and anything above it the same last colour. The
  // text ends at 142, the right edge of six boxes of 22 starting at 10.
  const std::string topText = std::to_string(top) + "+";
  text(s.cr, 142 - textWidth(s.cr, topText), ly + 42, topText, inkColour);
}

struct LegendKey
{
  const char* what;
  Rgb c;
  enum Kind { box, dashedLine, thickLine, dot } kind;
};

void drawLegendSymbol(cairo_t* cr, const LegendKey& key, double kx, double ky)
{
  if (key.kind == LegendKey::box) {
    cairo_rectangle(cr, kx + 0.5, ky + 2.5, 14, 12);
    colour(cr, key.c);
    cairo_fill_preserve(cr);
    colour(cr, {120, 120, 120});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  } else if (key.kind == LegendKey::dot) {
    cairo_new_path(cr);
    cairo_arc(cr, kx + 7, ky + 8.5, 5, 0, 2 * M_PI);
    colour(cr, key.c);
    cairo_fill_preserve(cr);
    colour(cr, palette::personRim);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  } else {
    // Serves both kinds of line, which differ in width and dash. The dash is cleared again so that
    // later strokes come out solid.
    cairo_move_to(cr, kx, ky + 8.5);
    cairo_line_to(cr, kx + 16, ky + 8.5);
    colour(cr, key.c);
    cairo_set_line_width(cr, key.kind == LegendKey::thickLine ? 3 : 2);
    const double dash[] = {4};
    cairo_set_dash(cr, dash, key.kind == LegendKey::dashedLine ? 1 : 0, 0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// Two rows of four keys between the ramp and the scale bar.
void drawLegendKeys(Sheet& s, double ly)
{
  const LegendKey keys[] = {{"free", {255, 255, 255}, LegendKey::box},
                            {"occupied", {0, 0, 0}, LegendKey::box},
                            {"unknown", palette::unknownCell, LegendKey::box},
                            {"outside the map", palette::outsideMap, LegendKey::box},
                            {"area", palette::convexArea, LegendKey::thickLine},
                            {"counts nobody", palette::nonConvexArea, LegendKey::dashedLine},
                            {"border link", palette::borderLink, LegendKey::thickLine},
                            {"person", palette::person, LegendKey::dot}};
  // Leaves 165 pixels for the ramp and 170 for the scale bar: a picture 1000 wide has 665 / 4 =
  // 166.25 per column. Below 775 the minimum of 110 takes over.
  const double columnWidth = std::max(110.0, (s.width - 165 - 170) / 4.0);
  int keyIndex = 0;
  font(s.cr, 12, false);
  for (const LegendKey& key : keys) {
    // Key 5 falls in column 1 of the second row, 24 pixels below the first.
    const double kx = 165 + (keyIndex % 4) * columnWidth, ky = ly + 4 + (keyIndex / 4) * 24;
    ++keyIndex;
    drawLegendSymbol(s.cr, key, kx, ky);
    text(s.cr, kx + 20, ky + 13, key.what, inkColour);
  }
}

// Scale bar: a round length near a fifth of the map's width.
void drawScaleBar(Sheet& s, double ly)
{
  // Pixels per cell divided by site units per cell: scale 6 with cells of 0.05 gives 120 pixels
  // per unit.
  const double pxPerUnit = s.f.scale / s.f.cellW;
  // In a picture and map 1200 wide at 120 pixels per unit, min(1200, 1030) / 5 = 206 pixels are
  // 1.72 units, which rounds down to 1, a bar of 120 pixels. Taking the smaller width keeps the
  // bar within the space beside the keys.
  const double length = roundLength(std::min(s.mapW, s.width - 170) / 5.0 / pxPerUnit);
  const double barPx = length * pxPerUnit;
  const double bx = s.width - 20 - barPx, by = ly + 24;
  cairo_rectangle(s.cr, bx, by, barPx, 6);
  colour(s.cr, inkColour);
  cairo_fill(s.cr);
  // Whitens the right half except for a one-pixel border, so that half the length can be read too.
  cairo_rectangle(s.cr, bx + barPx / 2, by + 1, barPx / 2 - 1, 4);
  colour(s.cr, {255, 255, 255});
  cairo_fill(s.cr);
  font(s.cr, 12, false);
  const std::string scaleText = lengthText(length);
  text(s.cr, bx + barPx - textWidth(s.cr, scaleText), by - 6, scaleText, inkColour);
  text(s.cr, bx, by - 6, "0", inkColour);
}

Raster rasterOf(Sheet& s)
{
  // Completes pending drawing before the pixels are read directly.
  cairo_surface_flush(s.canvas.surface);
  Raster raster(s.width, s.height, bandColour);
  const unsigned char* pixels = cairo_image_surface_get_data(s.canvas.surface);
  const int stride = cairo_image_surface_get_stride(s.canvas.surface);
  for (int y = 0; y < s.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < s.width; ++x)
      raster.set(x, y,
                 {static_cast<std::uint8_t>(row[x] >> 16), static_cast<std::uint8_t>(row[x] >> 8),
                  static_cast<std::uint8_t>(row[x])});
  }
  return raster;
}

} // namespace

Raster renderSite(const Site& site, const RenderOptions& options, std::vector<std::string>& notes)
{
  const RenderFrame f = frameFor(site, options);
  // A narrow map still gets the minimum width, for title and legend; it then sits at the left with
  // the band colour beside it.
  Sheet sheet(f, std::max(f.cols * f.scale, minPictureWidth));
  colour(sheet.cr, bandColour);
  cairo_paint(sheet.cr);
  drawGrid(sheet, site, notes);

  // Settled once before drawing, so that fills, labels and the legend's ramp use the same
  // populations and the same top.
  const AreaLook look = lookOfAreas(site, options, notes);
  cairo_save(sheet.cr);
  cairo_rectangle(sheet.cr, 0, titleBand, sheet.mapW, sheet.mapH);
  // Keeps thick lines, rings and label plates near the edge out of the bands. The restore below
  // lifts the clip, without which title and legend would not appear.
  cairo_clip(sheet.cr);
  drawAreaOutlines(sheet, site.areas, look);
  drawBorderLinks(sheet, site.areas);
  drawPersons(sheet, options.persons, notes);
  drawAreaLabels(sheet, site.areas, look, notes);
  cairo_restore(sheet.cr);

  drawTitle(sheet, options);
  const double legendTop = titleBand + sheet.mapH + 10;
  drawPopulationRamp(sheet, legendTop, look.top);
  drawLegendKeys(sheet, legendTop);
  drawScaleBar(sheet, legendTop);
  return rasterOf(sheet);
}

void releaseRenderCaches()
{
  // Cairo goes first, as its font caches hold fontconfig objects that FcFini() frees. Call this
  // only when no surface or context is alive and no other thread is drawing.
  cairo_debug_reset_static_data();
  FcFini();
}

} // namespace atlasmind::site
