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
    const Vec2& b = corners[i + 1 < n ? i + 1 : 0];
    edges.push_back({a, b, distance(a, b)});
  }
  return edges;
}

// Where along e (from its start) the point p projects.
double along(const Edge& e, const Vec2& p)
{
  const Vec2 d = e.b - e.a;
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
  const bool aFirst = sa <= sb;
  const Vec2& nearCorner = aFirst ? f.a : f.b;
  const Vec2& farCorner = aFirst ? f.b : f.a;
  const double sNear = aFirst ? sa : sb;
  const double sFar = aFirst ? sb : sa;
  Piece piece{neighbour, edge, 0.0, e.a, e.b};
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
