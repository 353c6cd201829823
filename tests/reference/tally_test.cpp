// The tally through the list's spatial index against the linear first-match
// scan: for sites of every kind (overlapping areas, areas not convex, flat,
// thin, tiny, huge, far from the origin, with NaN or infinite corners) and
// for points anywhere (inside, on corners and edges, one step off them, on
// box borders, far away, NaN, infinite), the first area found must be the
// same, and so must the counts.
#include "ReferenceServices.h"

#include <Segment2.h>
#include <SubAreaList.h>
#include <countPersons.h>
#include <makeSubAreas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace {

using Corners = std::vector<std::pair<double, double>>;

VORN::AreaInfo areaOf(const Corners& corners, CORBA::Long id)
{
  VORN::AreaInfo a{};
  a.id = id;
  a.vertexes.length(static_cast<CORBA::ULong>(corners.size()));
  for (CORBA::ULong i = 0; i < corners.size(); ++i) {
    a.vertexes[i].x = corners[i].first;
    a.vertexes[i].y = corners[i].second;
  }
  return a;
}

// A convex polygon with n corners around (cx, cy); now and then corners are
// added on its edges (straight corners), and the direction reversed.
Corners regular(std::mt19937_64& random, double cx, double cy, double radius, int n)
{
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double turn = unit(random) * 6.283185307179586;
  Corners c;
  for (int k = 0; k < n; ++k) {
    const double a = turn + k * 6.283185307179586 / n;
    c.emplace_back(cx + radius * std::cos(a), cy + radius * std::sin(a));
    if (random() % 5 == 0) {
      const double b = turn + (k + 1) * 6.283185307179586 / n;
      c.emplace_back(cx + radius * (std::cos(a) + std::cos(b)) / 2, cy + radius * (std::sin(a) + std::sin(b)) / 2);
    }
  }
  if (random() % 2) std::reverse(c.begin(), c.end());
  return c;
}

Corners special(std::mt19937_64& random, double cx, double cy, double r)
{
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  switch (random() % 12) {
  case 0: return {{cx, cy}, {cx + r, cy}, {cx + 2 * r, cy}};                                       // flat
  case 1: return {{cx, cy}, {cx + r, cy + r}, {cx + 2 * r, cy + 2 * r}, {cx + 3 * r, cy + 3 * r}}; // flat, slanted
  case 2: return {{cx, cy}, {cx + 2 * r, cy}, {cx + r, cy + r * 1e-12}};                           // a sliver
  case 3: return {{cx, cy}, {cx + 2 * r, cy}, {cx + r, cy + r * 1e-7}};                            // a thin one
  case 4: return {{cx, cy}, {cx + r, cy}, {cx + r, cy + r}, {cx, cy + r}, {cx, cy}}; // first corner repeated
  case 5: return {{cx, cy}, {nan, cy}, {cx + r, cy + r}};                            // NaN corner
  case 6: return {{cx, cy}, {cx + r, cy}, {inf, inf}};                               // infinite corner
  case 7: return {{cx, cy}, {cx + r, cy}, {cx + r, cy + r}, {cx + r / 2, cy + r / 2}, {cx, cy + r}}; // reflex: L-ish
  case 8:
    return {
      {cx, cy}, {cx + r, cy}, {cx + r, cy + r}, {cx + r / 2, cy + r * (1 + 1e-6)}, {cx, cy + r}}; // almost straight
  case 9:
    return {{cx, cy}, {cx + r, cy}, {cx + r, cy + r}, {cx + r / 2, cy + r * (1 - 1e-6)}, {cx, cy + r}}; // barely reflex
  case 10: return {{cx, cy}, {cx + r, cy}};                                                             // two corners
  default: return {{cx - r, cy - r}, {cx + r, cy - r}, {cx + r, cy + r}, {cx - r, cy + r}}; // an axis-aligned square
  }
}

struct Site
{
  VORN::TimedAreaInfo info;
  double x0, y0, span;
};

Site randomSite(std::mt19937_64& random)
{
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Scale and placement of the whole site.
  const double scales[] = {100.0, 1.0, 1e-3, 1e4, 1e-120, 1e120};
  const double span = random() % 3 ? 100.0 : scales[random() % 6];
  const double offset = random() % 4 == 0 ? span * 1e5 : random() % 4 == 0 ? -span * 37.0 : 0.0;
  Site site{VORN::TimedAreaInfo{}, offset, offset, span};
  const int count = 1 + static_cast<int>(random() % 40);
  site.info.data.length(static_cast<CORBA::ULong>(count));
  for (int i = 0; i < count; ++i) {
    const double cx = offset + unit(random) * span, cy = offset + unit(random) * span;
    const double r = span * (0.01 + 0.3 * unit(random));
    const Corners corners =
      random() % 4 == 0 ? special(random, cx, cy, r) : regular(random, cx, cy, r, 3 + static_cast<int>(random() % 9));
    site.info.data[static_cast<CORBA::ULong>(i)] = areaOf(corners, i);
  }
  return site;
}

// Points of every kind for one site.
std::vector<std::pair<double, double>> probes(std::mt19937_64& random, const Site& site)
{
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 600; ++i)
    points.emplace_back(site.x0 + (unit(random) * 1.4 - 0.2) * site.span,
                        site.y0 + (unit(random) * 1.4 - 0.2) * site.span);
  for (CORBA::ULong a = 0; a < site.info.data.length(); ++a) {
    const VORN::AreaInfo& area = site.info.data[a];
    const CORBA::ULong n = area.vertexes.length();
    for (CORBA::ULong k = 0; k < n; ++k) {
      const RTC::Point2D& p = area.vertexes[k];
      const RTC::Point2D& q = area.vertexes[(k + 1) % n];
      const double t = unit(random);
      points.emplace_back(p.x, p.y);                                     // a corner
      points.emplace_back(p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)); // on an edge, up to rounding
      points.emplace_back((p.x + q.x) / 2, (p.y + q.y) / 2);
      points.emplace_back(std::nextafter(p.x, -inf), p.y); // one step off a corner
      points.emplace_back(p.x, std::nextafter(p.y, inf));
      points.emplace_back(p.x, site.y0 + unit(random) * site.span); // on a box border's line
      points.emplace_back(site.x0 + unit(random) * site.span, p.y);
    }
  }
  const double far[] = {1e17, -1e17, 1e300, -1e300, 1e8, 4e15};
  for (double f : far) {
    points.emplace_back(f, site.y0);
    points.emplace_back(site.x0, f);
    points.emplace_back(f * site.span, f * site.span);
  }
  points.emplace_back(nan, site.y0);
  points.emplace_back(site.x0, nan);
  points.emplace_back(inf, site.y0);
  points.emplace_back(-inf, -inf);
  points.emplace_back(0.0, -0.0);
  return points;
}

TEST(referenceTally, TheIndexFindsTheFirstAreaTheScanFinds)
{
  std::mt19937_64 random(31);
  for (int round = 0; round < 400; ++round) {
    const Site site = randomSite(random);
    const std::vector<SubArea> plain = atlasmind::makeSubAreas(site.info);
    const atlasmind::SubAreaList indexed(atlasmind::makeSubAreas(site.info));
    for (const auto& p : probes(random, site)) {
      const std::size_t expected = reference::firstAreaContaining(plain, p.first, p.second);
      ASSERT_EQ(indexed.firstContaining(p.first, p.second), expected)
        << "round " << round << ", point (" << p.first << ", " << p.second << ")";
    }
  }
}

// The tally of `points` over the site by the index and by the linear scan:
// the same count in every area.
::testing::AssertionResult countsAgree(const Site& site, const std::vector<std::pair<double, double>>& points)
{
  VORN::TimedPersonsGlobalPosition persons{};
  persons.data.length(static_cast<CORBA::ULong>(points.size()));
  for (CORBA::ULong i = 0; i < persons.data.length(); ++i) {
    persons.data[i].x = points[i].first;
    persons.data[i].y = points[i].second;
  }
  std::vector<SubArea> plain = atlasmind::makeSubAreas(site.info);
  atlasmind::SubAreaList indexed(atlasmind::makeSubAreas(site.info));
  reference::countPersons(persons, plain);
  atlasmind::countPersons(persons, indexed);
  if (indexed.size() != plain.size())
    return ::testing::AssertionFailure() << indexed.size() << " areas indexed, " << plain.size() << " scanned";
  for (std::size_t i = 0; i < plain.size(); ++i)
    if (indexed[i].personCount != plain[i].personCount)
      return ::testing::AssertionFailure() << "area " << i << ": " << indexed[i].personCount << " by the index, "
                                           << plain[i].personCount << " by the scan";
  return ::testing::AssertionSuccess();
}

TEST(referenceTally, CountsEqualTheLinearScansCounts)
{
  std::mt19937_64 random(37);
  for (int round = 0; round < 100; ++round) {
    const Site site = randomSite(random);
    const std::vector<std::pair<double, double>> points = probes(random, site);
    ASSERT_TRUE(countsAgree(site, points)) << "round " << round;
  }
}

// Samples large enough to be split over threads: every probe many times, in
// an order shuffled so that the persons of one area fall to different threads.
TEST(referenceTally, LargeSampleCountsEqualTheLinearScansCounts)
{
  std::mt19937_64 random(59);
  for (int round = 0; round < 12; ++round) {
    const Site site = randomSite(random);
    std::vector<std::pair<double, double>> points;
    for (int copy = 0; copy < 40; ++copy) {
      const std::vector<std::pair<double, double>> some = probes(random, site);
      points.insert(points.end(), some.begin(), some.end());
    }
    std::shuffle(points.begin(), points.end(), random);
    ASSERT_TRUE(countsAgree(site, points)) << "round " << round;
  }
}

// The edge test alone, written plainly from the rule: convex and not flat,
// and the segment from the point to the centre crosses no edge line strictly
// between its ends. No box and no check of the point.
bool edgeTestAlone(const Polygon2& polygon, double x, double y)
{
  if (!polygon.isConvex() || polygon.isFlat()) return false;
  const std::vector<Vec2>& v = polygon.getVertices();
  const Segment2 toCenter(x, y, polygon.getCenter().x - x, polygon.getCenter().y - y);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double t = toCenter.crossingParam(Segment2::fromPoints(v[i], v[(i + 1) % v.size()]));
    if (0.0 < t && t < 1.0) return false;
  }
  return true;
}

// Persons that are nowhere: within its widened box a polygon's verdict is
// the edge test's, point for point, for sites of every kind and points on
// and around the box borders (on them, one step off, half the margin in or
// out, twice the margin out); outside it, or at a coordinate that is not
// finite, the polygon contains nothing. The points that change verdict are
// all of that outside kind.
TEST(referenceTally, WithinTheWidenedBoxTheVerdictIsTheEdgeTestsAlone)
{
  std::mt19937_64 random(41);
  long within = 0, inMarginBand = 0, changed = 0;
  const double inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 300; ++round) {
    const Site site = randomSite(random);
    const std::vector<SubArea> areas = atlasmind::makeSubAreas(site.info);
    std::vector<std::pair<double, double>> points = probes(random, site);
    std::vector<Polygon2::Box> cornerBoxes;
    for (const SubArea& area : areas) {
      const std::vector<Vec2>& v = area.getVertices();
      Polygon2::Box c{inf, inf, -inf, -inf};
      for (const Vec2& corner : v)
        c = Polygon2::Box{std::min(c.x0, corner.x), std::min(c.y0, corner.y), std::max(c.x1, corner.x),
                          std::max(c.y1, corner.y)};
      cornerBoxes.push_back(c);
      const Polygon2::Box& b = area.getBox();
      const double margin = c.x0 - b.x0;
      if (!std::isfinite(margin) || !std::isfinite(c.x1 - c.x0) || !std::isfinite(c.y1 - c.y0)) continue;
      const double midX = (c.x0 + c.x1) / 2, midY = (c.y0 + c.y1) / 2;
      for (const double x :
           {b.x0, std::nextafter(b.x0, -inf), std::nextafter(b.x0, inf), b.x1, std::nextafter(b.x1, inf),
            c.x0 - margin / 2, c.x1 + margin / 2, c.x0 - 2 * margin, c.x1 + 2 * margin})
        points.emplace_back(x, midY);
      for (const double y : {b.y0, std::nextafter(b.y0, -inf), b.y1, std::nextafter(b.y1, inf), c.y0 - margin / 2,
                             c.y1 + margin / 2, c.y0 - 2 * margin})
        points.emplace_back(midX, y);
      for (const Vec2& corner : v)
        for (const double d : {0.5, 1.0, 2.0}) {
          points.emplace_back(corner.x + (corner.x < midX ? -d : d) * margin, corner.y);
          points.emplace_back(corner.x, corner.y + (corner.y < midY ? -d : d) * margin);
        }
    }
    for (std::size_t a = 0; a < areas.size(); ++a) {
      const SubArea& area = areas[a];
      const Polygon2::Box& c = cornerBoxes[a];
      for (const auto& [x, y] : points) {
        const bool alone = edgeTestAlone(area, x, y);
        const bool inside = area.contains(x, y);
        if (std::isfinite(x) && std::isfinite(y) && area.inBox(x, y)) {
          ++within;
          if (!(x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1)) ++inMarginBand;
          ASSERT_EQ(inside, alone) << "round " << round << ", area " << a << ", point (" << x << ", " << y << ")";
        } else {
          ASSERT_FALSE(inside) << "round " << round << ", area " << a << ", point (" << x << ", " << y << ")";
          if (alone) ++changed;
        }
      }
    }
  }
  // The table is not empty, and the old verdicts outside did let points in.
  EXPECT_GT(within, 100000);
  EXPECT_GT(inMarginBand, 1000);
  EXPECT_GT(changed, 0);
  std::printf("points within widened boxes: %ld (in the margin band: %ld); outside, let in by the edge test "
              "alone: %ld\n",
              within, inMarginBand, changed);
}

TEST(referenceTally, AnEmptyListFindsNothing)
{
  const atlasmind::SubAreaList empty;
  EXPECT_EQ(empty.firstContaining(0.0, 0.0), 0u);
  EXPECT_EQ(empty.size(), 0u);
}

} // namespace
