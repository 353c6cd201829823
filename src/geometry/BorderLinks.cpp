#include "BorderLinks.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace atlasmind {

namespace {

double cross(const Vec2& a, const Vec2& b)
{
  return a.x * b.y - a.y * b.x;
}

double distance(const Vec2& a, const Vec2& b)
{
  return (b - a).length();
}

// Distance of p from the line through a and b, whose length is given.
double lineDistance(const Vec2& a, const Vec2& b, double length, const Vec2& p)
{
  // The cross product is the area of a parallelogram on a-b, so dividing by the base leaves its
  // height: a (0,0), b (4,0), p (1,2) gives 8 / 4 = 2. The length must not be zero.
  return std::fabs(cross(b - a, p - a)) / length;
}

struct Edge
{
  Vec2 a, b;
  double length;
};

struct Box
{
  double minX, minY, maxX, maxY;
};

Box boxOf(const std::vector<Vec2>& corners, double margin)
{
  // An outline without corners keeps these inverted bounds, which meet no other box.
  Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Vec2& c : corners) {
    box.minX = std::min(box.minX, c.x);
    box.minY = std::min(box.minY, c.y);
    box.maxX = std::max(box.maxX, c.x);
    box.maxY = std::max(box.maxY, c.y);
  }
  box.minX = box.minX - margin;
  box.minY = box.minY - margin;
  box.maxX = box.maxX + margin;
  box.maxY = box.maxY + margin;
  return box;
}

// Only a quick filter: touching boxes count as meeting, so that no pair is lost which sharePiece
// might accept.
bool meet(const Box& p, const Box& q)
{
  return p.minX <= q.maxX && q.minX <= p.maxX && p.minY <= q.maxY && q.minY <= p.maxY;
}

std::vector<Edge> edgesOf(const std::vector<Vec2>& corners)
{
  std::vector<Edge> edges;
  const std::size_t n = corners.size();
  if (n < 2) return edges;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2& a = corners[i];
    // The last corner links back to the first, closing the outline.
    const Vec2& b = corners[i + 1 < n ? i + 1 : 0];
    edges.push_back({a, b, distance(a, b)});
  }
  return edges;
}

// Where along e (from its start) the point p projects.
double along(const Edge& e, const Vec2& p)
{
  const Vec2 d = e.b - e.a;
  // Signed and not clamped: for e from (0,0) to (4,0), the point (6,1) gives 6, and points before
  // the start give negative values.
  return (p - e.a).dot(d) / e.length;
}

bool sharePiece(const Edge& e, const Edge& f, double tolerance)
{
  if (!(lineDistance(e.a, e.b, e.length, f.a) <= tolerance) || !(lineDistance(e.a, e.b, e.length, f.b) <= tolerance) ||
      !(lineDistance(f.a, f.b, f.length, e.a) <= tolerance) || !(lineDistance(f.a, f.b, f.length, e.b) <= tolerance))
    return false;
  const double sa = along(e, f.a);
  const double sb = along(e, f.b);
  const double lo = std::max(0.0, std::min(sa, sb));
  const double hi = std::min(e.length, std::max(sa, sb));
  return hi - lo > tolerance;
}

struct Piece
{
  std::size_t neighbour;
  std::size_t edge;
  double at; // distance of the start from the edge's start
  Vec2 p1, p2;
};

// The part of e that f covers, with end points taken from the corners as
// they are: e's own where f's lie within tolerance of them or beyond.
Piece pieceOn(const Edge& e, std::size_t edge, const Edge& f, std::size_t neighbour, double tolerance)
{
  const double sa = along(e, f.a);
  const double sb = along(e, f.b);
  // Neighbours often run in opposite directions, so f's ends are put in e's order to make the
  // piece follow e.
  const bool aFirst = sa <= sb;
  const Vec2& nearCorner = aFirst ? f.a : f.b;
  const Vec2& farCorner = aFirst ? f.b : f.a;
  const double sNear = aFirst ? sa : sb;
  const double sFar = aFirst ? sb : sa;
  Piece piece{neighbour, edge, 0.0, e.a, e.b};
  // With e of length 4 and f running from 6 to 1, the piece starts at f's end at 1 and stops at
  // e's own end. Corners are copied, not projected onto e; that is what makes the two sides'
  // pieces exact reverses.
  if (sNear > tolerance) {
    piece.p1 = nearCorner;
    piece.at = sNear;
  }
  if (sFar < e.length - tolerance) piece.p2 = farCorner;
  return piece;
}

// Whether `next` carries on `last` in a straight line from its end.
bool continues(const Piece& last, const Piece& next, double tolerance)
{
  if (last.neighbour != next.neighbour) return false;
  if (!(distance(last.p2, next.p1) <= tolerance)) return false;
  const double length = distance(last.p1, last.p2);
  if (!(lineDistance(last.p1, last.p2, length, next.p2) <= tolerance)) return false;
  // A positive dot product demands the same heading, so a piece that doubles back along the line
  // is not merged.
  return (last.p2 - last.p1).dot(next.p2 - next.p1) > 0.0;
}

std::vector<BorderLink> joinPieces(std::vector<Piece> pieces, double tolerance)
{
  std::sort(pieces.begin(), pieces.end(), [](const Piece& p, const Piece& q) {
    return std::tie(p.edge, p.at, p.neighbour) < std::tie(q.edge, q.at, q.neighbour);
  });
  std::vector<Piece> kept;
  for (const Piece& piece : pieces) {
    auto last =
      std::find_if(kept.rbegin(), kept.rend(), [&](const Piece& k) { return k.neighbour == piece.neighbour; });
    if (last != kept.rend() && continues(*last, piece, tolerance)) {
      last->p2 = piece.p2;
    } else {
      kept.push_back(piece);
    }
  }
  // A border that runs through this outline's first corner was cut there:
  // its last piece carries on into its first.
  for (std::size_t l = kept.size(); l-- > 0;) {
    const auto first = std::find_if(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(l),
                                    [&](const Piece& k) { return k.neighbour == kept[l].neighbour; });
    const bool lastOfItsNeighbour = std::none_of(kept.begin() + static_cast<std::ptrdiff_t>(l) + 1, kept.end(),
                                                 [&](const Piece& k) { return k.neighbour == kept[l].neighbour; });
    if (lastOfItsNeighbour && first != kept.begin() + static_cast<std::ptrdiff_t>(l) &&
        continues(kept[l], *first, tolerance)) {
      kept[l].p2 = first->p2;
      kept.erase(first);
    }
  }
  std::vector<BorderLink> links;
  links.reserve(kept.size());
  for (const Piece& k : kept) links.push_back({k.neighbour, k.p1, k.p2});
  return links;
}

} // namespace

std::vector<std::vector<BorderLink>> findBorderLinks(const std::vector<std::vector<Vec2>>& outlines, double tolerance)
{
  const std::size_t n = outlines.size();
  std::vector<std::vector<Edge>> edges(n);
  std::vector<Box> boxes(n);
  for (std::size_t i = 0; i < n; ++i) {
    edges[i] = edgesOf(outlines[i]);
    boxes[i] = boxOf(outlines[i], tolerance);
  }
  std::vector<std::vector<Piece>> pieces(n);
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      if (!meet(boxes[p], boxes[q])) continue;
      for (std::size_t i = 0; i < edges[p].size(); ++i) {
        const Edge& e = edges[p][i];
        if (!(e.length > tolerance)) continue;
        for (std::size_t j = 0; j < edges[q].size(); ++j) {
          const Edge& f = edges[q][j];
          if (!(f.length > tolerance)) continue;
          // Decided once for the pair, so that both sides always get their link.
          if (!sharePiece(e, f, tolerance)) continue;
          pieces[p].push_back(pieceOn(e, i, f, q, tolerance));
          pieces[q].push_back(pieceOn(f, j, e, p, tolerance));
        }
      }
    }
  }
  std::vector<std::vector<BorderLink>> links(n);
  for (std::size_t p = 0; p < n; ++p) links[p] = joinPieces(std::move(pieces[p]), tolerance);
  return links;
}

} // namespace atlasmind

namespace atlasmind {

bool PassableGrid::passable(const Vec2& p) const
{
  const double c = std::floor((p.x - originX) / xScale);
  const double r = std::floor((p.y - originY) / yScale);
  if (!(c >= 0.0 && c < width && r >= 0.0 && r < height)) return false;
  const std::size_t i = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * width;
  return i < cellCount && cells[i] < freeBelow;
}

namespace {

// Where the line start + t * dir crosses a grid line k * scale + origin, for
// t strictly between 0 and 1.
void addCrossings(double start, double dir, double origin, double scale, std::vector<double>& ts)
{
  if (dir == 0.0) return;
  const double from = std::floor((std::min(start, start + dir) - origin) / scale);
  const double to = std::ceil((std::max(start, start + dir) - origin) / scale);
  for (double k = from; k <= to; k += 1.0) {
    const double t = (origin + k * scale - start) / dir;
    if (t > 0.0 && t < 1.0) ts.push_back(t);
  }
}

// Coordinates of a stretch's inner end, which lies on a grid line: rounded to
// a nanometre so that 6.05 reads as 6.05 and not as 6.050000000000001.
Vec2 roundedPoint(const Vec2& a, const Vec2& dir, double t)
{
  const double x = a.x + dir.x * t;
  const double y = a.y + dir.y * t;
  return Vec2(std::round(x * 1e9) / 1e9, std::round(y * 1e9) / 1e9);
}

// The pieces [t0, t1] of the segment from a along dir that are passable,
// with a before b in the plane's order (so that both directions agree).
std::vector<std::pair<double, double>> passableParams(const Vec2& a, const Vec2& dir, const PassableGrid& grid)
{
  const double length = dir.length();
  const double side = 1e-6 * std::min(grid.xScale, grid.yScale);
  const Vec2 normal(-dir.y / length * side, dir.x / length * side);
  // Between two crossings the segment stays in one cell, or between the same
  // two along a boundary; a look a hair to either side sees which.
  std::vector<double> ts{0.0, 1.0};
  addCrossings(a.x, dir.x, grid.originX, grid.xScale, ts);
  addCrossings(a.y, dir.y, grid.originY, grid.yScale, ts);
  std::sort(ts.begin(), ts.end());
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
  std::vector<std::pair<double, double>> runs;
  for (std::size_t i = 0; i + 1 < ts.size(); ++i) {
    const double mid = (ts[i] + ts[i + 1]) / 2.0;
    const Vec2 p(a.x + dir.x * mid, a.y + dir.y * mid);
    const bool open =
      grid.passable(Vec2(p.x + normal.x, p.y + normal.y)) && grid.passable(Vec2(p.x - normal.x, p.y - normal.y));
    if (!open) continue;
    if (!runs.empty() && runs.back().second == ts[i]) {
      runs.back().second = ts[i + 1];
    } else {
      runs.emplace_back(ts[i], ts[i + 1]);
    }
  }
  return runs;
}

} // namespace

std::vector<Stretch> passableStretches(const Vec2& a, const Vec2& b, const PassableGrid& grid, double minWidth)
{
  const bool forward = std::tie(a.x, a.y) <= std::tie(b.x, b.y);
  const Vec2& from = forward ? a : b;
  const Vec2& to = forward ? b : a;
  const Vec2 dir = to - from;
  const double length = dir.length();
  std::vector<Stretch> stretches;
  if (!(length > 0.0)) return stretches;
  for (const auto& [t0, t1] : passableParams(from, dir, grid)) {
    // A nanometre of slack, so that a door exactly minWidth wide is kept.
    if (!((t1 - t0) * length + 1e-9 >= minWidth)) continue;
    const Vec2 p1 = t0 == 0.0 ? from : roundedPoint(from, dir, t0);
    const Vec2 p2 = t1 == 1.0 ? to : roundedPoint(from, dir, t1);
    stretches.push_back({p1, p2});
  }
  if (!forward) {
    std::reverse(stretches.begin(), stretches.end());
    for (Stretch& s : stretches) std::swap(s.p1, s.p2);
  }
  return stretches;
}

} // namespace atlasmind
