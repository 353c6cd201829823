// Border links found from shared pieces of edge.
#include <BorderLinks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using atlasmind::BorderLink;
using atlasmind::findBorderLinks;

namespace {

using Outline = std::vector<Vec2>;

// "1: (2,0)-(2,1.5); 2: ..." per outline, "|" between outlines.
std::string describe(const std::vector<std::vector<BorderLink>>& links)
{
  // The stream's default six significant digits make 2.0005 readable but hide rounding errors, so
  // a test that needs exact coordinates must compare the numbers themselves.
  std::ostringstream out;
  for (std::size_t i = 0; i < links.size(); ++i) {
    // The separator precedes every outline but the first, with or without links: three outlines
    // that share nothing give " |  | ".
    if (i > 0) out << " | ";
    for (std::size_t k = 0; k < links[i].size(); ++k) {
      const BorderLink& l = links[i][k];
      if (k > 0) out << "; ";
      out << l.neighbour << ": (" << l.p1.x << ',' << l.p1.y << ")-(" << l.p2.x << ',' << l.p2.y << ')';
    }
  }
  return out.str();
}

// With x0 < x1 and y0 < y1 the corners run counter-clockwise from the lower left, so the edges
// come as bottom, right, top, left. Expected links are listed in that order.
Outline rect(double x0, double y0, double x1, double y1)
{
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// One row of the table: an outline's position in the list is the neighbour number that the
// expected text uses.
struct LinkCase
{
  const char* name;
  std::vector<Outline> outlines;
  double tolerance;
  const char* links;
};

// Each border runs in the direction of its own outline's edge, so two counter-clockwise neighbours
// report the same piece in opposite directions. The tolerance bounds two things: how far apart the
// edges may lie (2.0005 against 2 links at 0.001, 2.002 doesn't) and how long an overlap must be
// to count (from 1.9995 to 2 is only 0.0005, so no link).
TEST(geometryBorderLinks, SharedPiecesOfEdgeBecomeLinksOnBothSides)
{
  const LinkCase cases[] = {
    {"rectangle and triangle of the file format's example",
     {rect(0, 0, 2, 1.5), {{2, 0}, {4, 0}, {2, 1.5}}},
     0.001,
     "1: (2,0)-(2,1.5) | 0: (2,1.5)-(2,0)"},
    {"touching at a corner only", {rect(0, 0, 1, 1), rect(1, 1, 2, 2)}, 0.001, " | "},
    {"apart", {rect(0, 0, 1, 1), rect(3, 0, 4, 1)}, 0.001, " | "},
    {"edges overlapping in part", {rect(0, 0, 2, 1), rect(1, 1, 3, 2)}, 0.001, "1: (2,1)-(1,1) | 0: (1,1)-(2,1)"},
    {"a short edge within a long one", {rect(0, 0, 4, 1), rect(1, 1, 2, 2)}, 0.001, "1: (2,1)-(1,1) | 0: (1,1)-(2,1)"},
    {"overlap no longer than the tolerance", {rect(0, 0, 2, 1), rect(1.9995, 1, 3, 2)}, 0.001, " | "},
    {"edges apart by less than the tolerance: each keeps its own corners",
     {rect(0, 0, 2, 1), rect(2.0005, 0, 3, 1)},
     0.001,
     "1: (2,0)-(2,1) | 0: (2.0005,1)-(2.0005,0)"},
    {"edges apart by more than the tolerance", {rect(0, 0, 2, 1), rect(2.002, 0, 3, 1)}, 0.001, " | "},
    {"an edge tilted beyond the tolerance", {rect(0, 0, 2, 1), {{2, 0}, {3, 0}, {3, 1}, {2.002, 1}}}, 0.001, " | "},
    {"an edge tilted within the tolerance",
     {rect(0, 0, 2, 1), {{2, 0}, {3, 0}, {3, 1}, {2.0008, 1}}},
     0.001,
     "1: (2,0)-(2,1) | 0: (2.0008,1)-(2,0)"},
    {"exact sharing with a zero tolerance",
     {rect(0, 0, 2, 1), rect(2, 0, 3, 1)},
     0.0,
     "1: (2,0)-(2,1) | 0: (2,1)-(2,0)"},
    {"a near miss with a zero tolerance", {rect(0, 0, 2, 1), rect(2.0000001, 0, 3, 1)}, 0.0, " | "},
    {"the same turn on both sides: each border runs along its own edge",
     {rect(0, 0, 2, 1), {{2, 0}, {2, 1}, {3, 1}, {3, 0}}},
     0.001,
     "1: (2,0)-(2,1) | 0: (2,0)-(2,1)"},
    {"a corner repeated at the end leaves an edge of zero length, which shares nothing",
     {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, rect(1, 0, 2, 1)},
     0.0,
     "1: (1,0)-(1,1) | 0: (1,1)-(1,0)"},
    {"a straight corner on the shared line: one border",
     {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, rect(0, -1, 2, 0)},
     0.001,
     "1: (0,0)-(2,0) | 0: (2,0)-(0,0)"},
    {"a straight first corner on the shared line: one border through it",
     {{{1, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}}, rect(0, -1, 2, 0)},
     0.001,
     "1: (0,0)-(2,0) | 0: (2,0)-(0,0)"},
    {"a notch between two pieces with the same neighbour keeps them apart",
     {rect(0, 0, 3, 1), {{0, 1}, {1, 1}, {1, 1.5}, {2, 1.5}, {2, 1}, {3, 1}, {3, 2}, {0, 2}}},
     0.001,
     "1: (3,1)-(2,1); 1: (1,1)-(0,1) | 0: (0,1)-(1,1); 0: (2,1)-(3,1)"},
    {"a lobby in a corner of a room shares two edges with it",
     {rect(4, 12.5, 5, 14), {{4, 8}, {8, 8}, {8, 14}, {5, 14}, {5, 12.5}, {4, 12.5}}},
     0.001,
     "1: (4,12.5)-(5,12.5); 1: (5,12.5)-(5,14) | 0: (5,14)-(5,12.5); 0: (5,12.5)-(4,12.5)"},
    {"several neighbours: in the order of the edges and along them",
     {rect(0, 0, 4, 1), rect(3, 1, 4, 2), rect(0, -1, 4, 0), rect(0, 1, 2, 2), rect(4, 0, 5, 1)},
     0.001,
     "2: (0,0)-(4,0); 4: (4,0)-(4,1); 1: (4,1)-(3,1); 3: (2,1)-(0,1) | 0: (3,1)-(4,1)"
     " | 0: (4,0)-(0,0) | 0: (0,1)-(2,1) | 0: (4,1)-(4,0)"},
    {"a slanted shared edge",
     {{{13.5, 0}, {18, 0}, {18, 6}}, {{13.5, 0}, {18, 6}, {13.5, 6}}},
     0.001,
     "1: (18,6)-(13.5,0) | 0: (13.5,0)-(18,6)"},
    {"fewer than two corners share nothing", {{{0, 0}}, {}, rect(0, 0, 1, 1)}, 0.001, " |  | "},
    {"a corner that is not a number shares nothing",
     {rect(0, 0, 1, 1), {{1, 0}, {2, 0}, {2, 1}, {1, std::numeric_limits<double>::quiet_NaN()}}},
     0.001,
     " | "},
  };
  for (const LinkCase& c : cases) {
    // Names the case in a failure, since all of them share one expectation.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(findBorderLinks(c.outlines, c.tolerance)), c.links);
  }
}

// Compares coordinates with == because the text from describe() would round away the very
// differences this test looks for.
TEST(geometryBorderLinks, BordersOfExactlySharedEdgesAreExactReverses)
{
  // Coordinates that are not exact in binary: the borders must still be the
  // corners as given, not points recomputed along the edges.
  const std::vector<Outline> outlines = {
    rect(0.1, 0.2, 0.7, 0.3), {{0.7, 0.2}, {1.3, 0.25}, {0.7, 0.3}}, rect(0.1, 0.3, 0.7, 0.9)};
  const auto links = findBorderLinks(outlines, 1e-9);
  // There is one list per outline, even an empty one; the loops below index by outline number and
  // rely on it.
  ASSERT_EQ(links.size(), 3u);
  for (std::size_t p = 0; p < links.size(); ++p) {
    for (const BorderLink& l : links[p]) {
      bool reversed = false;
      // A neighbour can hold several links, so all of them are searched for one that leads back to
      // outline p with its ends swapped.
      for (const BorderLink& back : links[l.neighbour]) {
        if (back.neighbour == p && back.p1.x == l.p2.x && back.p1.y == l.p2.y && back.p2.x == l.p1.x &&
            back.p2.y == l.p1.y)
          reversed = true;
      }
      EXPECT_TRUE(reversed) << "link of outline " << p << " to " << l.neighbour;
    }
  }
  // The reversal check would also pass if no links were found, so the full list is pinned here.
  // Outlines 1 and 2 meet only at the corner (0.7,0.3) and therefore have no link to each other.
  EXPECT_EQ(describe(links), "1: (0.7,0.2)-(0.7,0.3); 2: (0.7,0.3)-(0.1,0.3) | 0: (0.7,0.3)-(0.7,0.2) | "
                             "0: (0.1,0.3)-(0.7,0.3)");
}

} // namespace

namespace {

using atlasmind::PassableGrid;
using atlasmind::passableStretches;
using atlasmind::Stretch;

// Every stretch is followed by a space, also the last one, so expected texts end in a space and no
// stretches give an empty text.
std::string describe(const std::vector<Stretch>& stretches)
{
  std::ostringstream out;
  for (const Stretch& s : stretches) out << '(' << s.p1.x << ',' << s.p1.y << ")-(" << s.p2.x << ',' << s.p2.y << ") ";
  return out.str();
}

// 6 by 6 cells of 0.5, origin (-1, -1); '#' blocked (100), '?' unknown, '.' free; row 0 is the last line.
struct Picture
{
  // The grid points into this vector, so it must not grow or be replaced after construction, and
  // the grid is usable only while the picture lives.
  std::vector<std::uint8_t> cells;
  PassableGrid grid;

  explicit Picture(const std::vector<std::string>& rows)
  {
    // Rows are stored from the bottom up, so the strings read like a map with y upwards: the first
    // string becomes row 5, which covers y from 1.5 to 2.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
      for (char c : *r) cells.push_back(c == '#' ? 100 : c == '?' ? 255 : 0);
    grid.originX = grid.originY = -1;
    grid.xScale = grid.yScale = 0.5;
    grid.width = grid.height = 6;
    grid.cells = cells.data();
    grid.cellCount = cells.size();
    // Only '.' (0) lies below this limit; '#' (100) and '?' (255) both block.
    grid.freeBelow = 50;
  }
};

} // namespace

// The '#' covers x 0 to 0.5 and y 1 to 1.5, the '?' x 0.5 to 1 and y 0.5 to 1. The diagonal
// crosses only the '?', and its gap from (0.5,0.5) to (1,1) shows that an unknown cell blocks too.
TEST(geometryPassableStretches, StretchesEndWhereTheSegmentMeetsABlockedCell)
{
  const Picture picture({"......", //
                         "..#...", //
                         "...?..", //
                         "......", //
                         "......", //
                         "......"});
  struct Case
  {
    const char* name;
    Vec2 a, b;
    // Shorter stretches are dropped: with 0.6, the piece from y 1.5 to 2 is only 0.5 long and
    // goes, while the one from -1 to 1 stays.
    double minWidth;
    const char* stretches;
  } cases[] = {
    // x = 0 is the boundary of columns 1 and 2: the '#' lies on one side of it, the '?' on neither.
    {"along a boundary", {0, -1}, {0, 2}, 0, "(0,-1)-(0,1) (0,1.5)-(0,2) "},
    {"too narrow", {0, -1}, {0, 2}, 0.6, "(0,-1)-(0,1) "},
    {"through cells", {0.25, -1}, {0.25, 2}, 0, "(0.25,-1)-(0.25,1) (0.25,1.5)-(0.25,2) "},
    {"off the grid", {-2, -2}, {-1.5, -2}, 0, ""},
    {"diagonal through corners", {-1, -1}, {2, 2}, 0, "(-1,-1)-(0.5,0.5) (1,1)-(2,2) "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(passableStretches(c.a, c.b, picture.grid, c.minWidth)), c.stretches) << c.name;
    // Backwards: the same stretches, reversed.
    auto back = passableStretches(c.b, c.a, picture.grid, c.minWidth);
    // Walking from b to a turns round both the order of the stretches and the ends of each, so
    // both must be undone before comparing.
    std::reverse(back.begin(), back.end());
    for (Stretch& s : back) std::swap(s.p1, s.p2);
    EXPECT_EQ(describe(back), c.stretches) << c.name << " backwards";
  }
}

// The grid still claims 6 rows and the bytes behind them are free, so only the cell count can
// block here.
TEST(geometryPassableStretches, CellsBeyondTheBytesGivenAreBlocked)
{
  Picture picture({"......", "......", "......", "......", "......", "......"});
  picture.grid.cellCount = 6; // row 0 only
  // y = -0.75 lies in row 0 (y -1 to -0.5), whose six cells are all counted.
  EXPECT_EQ(describe(passableStretches({-1, -0.75}, {2, -0.75}, picture.grid, 0)), "(-1,-0.75)-(2,-0.75) ");
  // y = -0.25 lies in row 1, whose first cell has index 6, just past the count, so nothing is
  // passable.
  EXPECT_EQ(describe(passableStretches({-1, -0.25}, {2, -0.25}, picture.grid, 0)), "");
}
