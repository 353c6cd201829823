// A spatial index over a list of area polygons that finds, for a point, the
// first polygon in list order whose containment test accepts it, with exactly
// the answer a scan of the whole list gives.
#pragma once

#include "SubArea.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace atlasmind {

// Built once from the polygons (it keeps no reference to them); answers for
// that same list only.
//
// How it stays exact: a convex polygon is placed in the uniform grid only
// when the rounding of its containment test is provably harmless, i.e. its
// centre lies well inside every edge line. Then no point outside its corner
// box, widened by a margin that covers the rounding, can be accepted, so the
// polygon is a candidate of every grid cell that box touches (closed boxes,
// cells found by one monotone mapping, so points on a border find it).
// Convex polygons that cannot be certified (slivers, corners nearly on a
// line, NaN or infinite corners, which accept points far away or everywhere) are
// candidates everywhere. Polygons that are not convex, or flat (all corners
// on one line), accept no point and are never candidates. Points outside the grid but within the bound the
// certificates assume are tested against the uncertified ones only; points
// beyond it against every convex polygon in order. Candidates are tried in
// list order, so the first that accepts is the first of the whole list. A
// point with a coordinate that is not finite is in no polygon.
class AreaIndex
{
public:
  AreaIndex() = default;
  explicit AreaIndex(const std::vector<SubArea>& areas);

  // Index of the first polygon, in list order, whose contains(x, y) is true;
  // the list's size when none is.
  std::size_t firstContaining(double x, double y) const;

  // Which of `bands` bands of the grid's cells, taken row by row, the point
  // lies in; points off the grid, or not finite, lie in the last. Points of
  // one band test polygons stored near each other, so visiting points band
  // by band keeps those in the cache. Only an order: it changes no answer.
  std::size_t bandOf(double x, double y, std::size_t bands) const;

private:
  // An edge line as the containment test computes it: unit normal and offset.
  struct EdgeLine
  {
    double nx;
    double ny;
    double c;
  };
  // What the containment test of one convex polygon needs.
  struct Convex
  {
    std::uint32_t area; // position in the list
    double cx;
    double cy;
    std::uint32_t firstEdge;
    std::uint32_t edgeCount;
    Polygon2::Box box; // the polygon's own widened box: no point outside it is inside
  };

  using Box = Polygon2::Box;

  // The steps of the constructor.
  double collectConvex(const std::vector<SubArea>& areas, std::vector<bool>& allFinite);
  bool certify(const Convex& polygon, const std::vector<SubArea>& areas, double rounding, double bound, Box& box) const;
  void sizeGrid(const std::vector<Box>& boxes, const std::vector<bool>& certified);
  void fillGrid(const std::vector<Box>& boxes, const std::vector<bool>& certified);

  bool accepts(const Convex& polygon, double x, double y) const;
  std::size_t cellOf(double x, double y) const;
  std::size_t columnOf(double x) const;
  std::size_t rowOf(double y) const;

  std::size_t size_ = 0; // length of the list
  std::vector<EdgeLine> edges_;
  std::vector<Convex> convex_;            // every convex polygon that is not flat, in list order
  std::vector<std::uint32_t> everywhere_; // positions in convex_ of the uncertified, in order

  // The certificates hold for points with |x| and |y| up to bound_.
  double bound_ = 0;
  // The grid over the certified polygons' widened boxes.
  bool hasGrid_ = false;
  double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  double columnsPerUnit_ = 0, rowsPerUnit_ = 0;
  std::size_t columns_ = 0, rows_ = 0;
  std::vector<std::uint32_t> cellStart_; // candidates of cell k: cellItems_[cellStart_[k] .. cellStart_[k+1])
  std::vector<std::uint32_t> cellItems_; // positions in convex_, increasing within a cell
};

} // namespace atlasmind
