#include "AreaIndex.h"

#include "Segment2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace atlasmind {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon(); // 2^-52

// Coordinates this far from zero or closer to it leave the error bounds
// below meaningless (overflow, or subnormal rounding): no grid then.
constexpr double kLargest = 1e150;
constexpr double kSmallest = 1e-150;

// Safety factors of the certificate (see the class comment): the centre must
// be this many rounding bounds inside every edge line, and the margin makes a
// point outside the widened box this many bounds outside some edge line.
constexpr double kInside = 1000.0;
constexpr double kOutside = 1000.0;

// Grid size: kCellsAcrossMeanBox cells across an average box, at most
// kCellsPerPolygon cells per certified polygon (and never fewer than the
// minimum); a polygon whose box would cover more than the given share of all
// cells is tried everywhere. Cells smaller than the boxes leave fewer
// candidates per cell whose box does not hold the point.
constexpr double kCellsAcrossMeanBox = 3.0;
constexpr double kCellsPerPolygon = 8.0;
constexpr std::size_t kMinimumCells = 64;
constexpr std::size_t kMaximumSide = 4096;
constexpr std::size_t kWideShare = 8;

bool finite(const Vec2& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y);
}

} // namespace

AreaIndex::AreaIndex(const std::vector<SubArea>& areas) : size_(areas.size())
{
  std::vector<bool> allFinite;
  const double largest = collectConvex(areas, allFinite);

  // Every point tested through the grid lies within `bound` of zero in both
  // coordinates; `rounding` bounds the error of an edge-line value there.
  const double bound = 4.0 * largest;
  const double rounding = 64.0 * kEpsilon * bound;
  const bool gridPossible = largest >= kSmallest && largest <= kLargest;
  bound_ = gridPossible ? bound : 0.0;

  std::vector<Box> boxes(convex_.size());
  std::vector<bool> certified(convex_.size(), false);
  for (std::size_t p = 0; p < convex_.size() && gridPossible; ++p)
    if (allFinite[p]) certified[p] = certify(convex_[p], areas, rounding, bound, boxes[p]);

  sizeGrid(boxes, certified);
  fillGrid(boxes, certified);
}

// The edge lines of every convex polygon, computed as its containment test
// does; returns the largest |coordinate| over finite convex polygons.
double AreaIndex::collectConvex(const std::vector<SubArea>& areas, std::vector<bool>& allFinite)
{
  double largest = 0.0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Polygon2& polygon = areas[i];
    if (!polygon.isConvex() || polygon.isFlat()) continue;
    const std::vector<Vec2>& v = polygon.getVertices();
    Convex entry{static_cast<std::uint32_t>(i),
                 polygon.getCenter().x,
                 polygon.getCenter().y,
                 static_cast<std::uint32_t>(edges_.size()),
                 static_cast<std::uint32_t>(v.size()),
                 polygon.getBox()};
    bool isFinite = finite(polygon.getCenter());
    for (std::size_t k = 0; k < v.size(); ++k) {
      const Segment2 edge = Segment2::fromPoints(v[k], k + 1 < v.size() ? v[k + 1] : v[0]);
      Vec2 n(-edge.dir.y, edge.dir.x);
      n.normalize();
      edges_.push_back(EdgeLine{n.x, n.y, -n.dot(edge.start)});
      isFinite = isFinite && finite(v[k]);
    }
    if (isFinite) {
      for (const Vec2& corner : v) largest = std::max({largest, std::fabs(corner.x), std::fabs(corner.y)});
      largest = std::max({largest, std::fabs(entry.cx), std::fabs(entry.cy)});
    }
    convex_.push_back(entry);
    allFinite.push_back(isFinite);
  }
  return largest;
}

// Whether the rounding of the polygon's test is provably harmless (see the
// class comment); if so, `box` is its corner box widened by the margin.
bool AreaIndex::certify(const Convex& polygon, const std::vector<SubArea>& areas, double rounding, double bound,
                        Box& box) const
{
  // The centre's side of the first edge line fixes the orientation.
  double side = 0.0;
  double inside = std::numeric_limits<double>::infinity();
  for (std::uint32_t k = 0; k < polygon.edgeCount; ++k) {
    const EdgeLine& e = edges_[polygon.firstEdge + k];
    const double value = (e.nx * polygon.cx + e.ny * polygon.cy) + e.c;
    if (k == 0) side = value > 0.0 ? 1.0 : -1.0;
    inside = std::min(inside, side * value);
  }
  inside -= rounding;
  if (!(inside > 0.0 && inside >= kInside * rounding)) return false;

  const std::vector<Vec2>& v = static_cast<const Polygon2&>(areas[polygon.area]).getVertices();
  Box corners{v[0].x, v[0].y, v[0].x, v[0].y};
  for (const Vec2& corner : v) {
    corners.x0 = std::min(corners.x0, corner.x);
    corners.y0 = std::min(corners.y0, corner.y);
    corners.x1 = std::max(corners.x1, corner.x);
    corners.y1 = std::max(corners.y1, corner.y);
  }
  const double diagonal = std::hypot(corners.x1 - corners.x0, corners.y1 - corners.y0) * (1.0 + 1e-9);
  const double margin = (kOutside * rounding * diagonal / inside + rounding) * (1.0 + 1e-9);
  const Box widened{corners.x0 - margin, corners.y0 - margin, corners.x1 + margin, corners.y1 + margin};
  if (!(widened.x0 >= -bound && widened.y0 >= -bound && widened.x1 <= bound && widened.y1 <= bound)) return false;
  box = widened;
  return true;
}

// The grid's extent (all certified boxes) and its cells: about the size of
// an average box, within the cell limits.
void AreaIndex::sizeGrid(const std::vector<Box>& boxes, const std::vector<bool>& certified)
{
  std::size_t certifiedCount = 0;
  double widths = 0.0, heights = 0.0;
  for (std::size_t p = 0; p < convex_.size(); ++p) {
    if (!certified[p]) continue;
    if (certifiedCount == 0) {
      x0_ = boxes[p].x0, y0_ = boxes[p].y0, x1_ = boxes[p].x1, y1_ = boxes[p].y1;
    } else {
      x0_ = std::min(x0_, boxes[p].x0), y0_ = std::min(y0_, boxes[p].y0);
      x1_ = std::max(x1_, boxes[p].x1), y1_ = std::max(y1_, boxes[p].y1);
    }
    widths += boxes[p].x1 - boxes[p].x0;
    heights += boxes[p].y1 - boxes[p].y0;
    ++certifiedCount;
  }

  if (certifiedCount > 0) {
    hasGrid_ = true;
    const double width = x1_ - x0_, height = y1_ - y0_;
    const double meanWidth = widths / static_cast<double>(certifiedCount);
    const double meanHeight = heights / static_cast<double>(certifiedCount);
    double columns =
      std::min(static_cast<double>(kMaximumSide), std::max(1.0, std::ceil(kCellsAcrossMeanBox * width / meanWidth)));
    double rows =
      std::min(static_cast<double>(kMaximumSide), std::max(1.0, std::ceil(kCellsAcrossMeanBox * height / meanHeight)));
    const double most =
      std::max(static_cast<double>(kMinimumCells), kCellsPerPolygon * static_cast<double>(certifiedCount));
    if (columns * rows > most) {
      const double shrink = std::sqrt(most / (columns * rows));
      columns = std::max(1.0, std::floor(columns * shrink));
      rows = std::max(1.0, std::floor(rows * shrink));
    }
    columns_ = static_cast<std::size_t>(columns);
    rows_ = static_cast<std::size_t>(rows);
    columnsPerUnit_ = static_cast<double>(columns_) / width;
    rowsPerUnit_ = static_cast<double>(rows_) / height;
  }
}

// Candidates per cell, in list order; too wide a box goes everywhere.
void AreaIndex::fillGrid(const std::vector<Box>& boxes, const std::vector<bool>& certified)
{
  const std::size_t cells = columns_ * rows_;
  const std::size_t wide = std::max<std::size_t>(16, cells / kWideShare);
  std::vector<std::uint32_t> perCell(cells + 1, 0);
  std::vector<bool> inGrid(convex_.size(), false);
  for (std::size_t p = 0; p < convex_.size(); ++p) {
    if (certified[p]) {
      const std::size_t c0 = columnOf(boxes[p].x0), c1 = columnOf(boxes[p].x1);
      const std::size_t r0 = rowOf(boxes[p].y0), r1 = rowOf(boxes[p].y1);
      if ((c1 - c0 + 1) * (r1 - r0 + 1) <= wide) {
        inGrid[p] = true;
        for (std::size_t r = r0; r <= r1; ++r)
          for (std::size_t c = c0; c <= c1; ++c) ++perCell[r * columns_ + c + 1];
        continue;
      }
    }
    everywhere_.push_back(static_cast<std::uint32_t>(p));
  }
  for (std::size_t k = 0; k < cells; ++k) perCell[k + 1] += perCell[k];
  cellStart_ = perCell;
  cellItems_.resize(cells > 0 ? perCell[cells] : 0);
  for (std::size_t p = 0; p < convex_.size(); ++p) {
    if (!inGrid[p]) continue;
    const std::size_t c0 = columnOf(boxes[p].x0), c1 = columnOf(boxes[p].x1);
    const std::size_t r0 = rowOf(boxes[p].y0), r1 = rowOf(boxes[p].y1);
    for (std::size_t r = r0; r <= r1; ++r)
      for (std::size_t c = c0; c <= c1; ++c) cellItems_[perCell[r * columns_ + c]++] = static_cast<std::uint32_t>(p);
  }
  if (!hasGrid_) cellStart_.clear();
}

// One mapping for boxes and points alike: monotone in x, so a point inside a
// closed box lands in a cell the box was entered into.
std::size_t AreaIndex::columnOf(double x) const
{
  const double at = (x - x0_) * columnsPerUnit_;
  return at >= static_cast<double>(columns_) ? columns_ - 1 : at > 0.0 ? static_cast<std::size_t>(at) : 0;
}

std::size_t AreaIndex::rowOf(double y) const
{
  const double at = (y - y0_) * rowsPerUnit_;
  return at >= static_cast<double>(rows_) ? rows_ - 1 : at > 0.0 ? static_cast<std::size_t>(at) : 0;
}

std::size_t AreaIndex::cellOf(double x, double y) const
{
  return rowOf(y) * columns_ + columnOf(x);
}

// Polygon2::contains for a convex polygon (finite point), with the edge lines
// computed once: the same operations on the same values, so the same answer.
// Every edge is tested, with no early exit, so that the divisions can run
// side by side.
bool AreaIndex::accepts(const Convex& polygon, double x, double y) const
{
  const Polygon2::Box& box = polygon.box;
  if (!(x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1)) return false;
  const double dx = polygon.cx - x;
  const double dy = polygon.cy - y;
  const EdgeLine* e = edges_.data() + polygon.firstEdge;
  bool crossed = false;
  for (std::uint32_t k = 0; k < polygon.edgeCount; ++k) {
    const double t = -((e[k].nx * x + e[k].ny * y) + e[k].c) / (e[k].nx * dx + e[k].ny * dy);
    crossed |= (0.0 < t) & (t < 1.0);
  }
  return !crossed;
}

std::size_t AreaIndex::firstContaining(double x, double y) const
{
  if (!std::isfinite(x) || !std::isfinite(y)) return size_;
  if (!hasGrid_ || !(std::fabs(x) <= bound_ && std::fabs(y) <= bound_)) {
    for (const Convex& polygon : convex_)
      if (accepts(polygon, x, y)) return polygon.area;
    return size_;
  }
  const std::uint32_t* a = nullptr;
  const std::uint32_t* aEnd = nullptr;
  if (x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_) {
    const std::size_t cell = cellOf(x, y);
    a = cellItems_.data() + cellStart_[cell];
    aEnd = cellItems_.data() + cellStart_[cell + 1];
  }
  const std::uint32_t* b = everywhere_.data();
  const std::uint32_t* const bEnd = b + everywhere_.size();
  while (a != aEnd || b != bEnd) {
    const std::uint32_t p = (b == bEnd || (a != aEnd && *a < *b)) ? *a++ : *b++;
    if (accepts(convex_[p], x, y)) return convex_[p].area;
  }
  return size_;
}

std::size_t AreaIndex::bandOf(double x, double y, std::size_t bands) const
{
  if (bands == 0) return 0;
  if (!hasGrid_ || !(x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_)) return bands - 1;
  const double share = static_cast<double>(cellOf(x, y)) / static_cast<double>(rows_ * columns_);
  return std::min(bands - 1, static_cast<std::size_t>(share * static_cast<double>(bands)));
}

} // namespace atlasmind
