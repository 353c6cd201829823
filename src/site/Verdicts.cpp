/*
 * Judges a set of areas and turns what is found into findings worded for a person. judgeAreas()
 * first classes and explains the shape of each area, then looks for overlaps among the areas that
 * count, then checks ids and links; findings pile up in that order in one verdict per area. The
 * overlap step relies on the shapes and corner lists from the first. meetingPairs() bounds the
 * pairwise load from boxes alone, and checkLines() runs the file check on a written and reread
 * copy.
 */
#include "Verdicts.h"

#include "Check.h"

#include <ConvexOverlap.h>
#include <Polygon2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace atlasmind::site {

namespace {

std::vector<Vec2> cornersOf(const VORN::AreaInfo& area)
{
  std::vector<Vec2> corners;
  for (CORBA::ULong j = 0; j < area.vertexes.length(); ++j)
    corners.emplace_back(area.vertexes[j].x, area.vertexes[j].y);
  return corners;
}

// Short enough to read, close enough to find: a place, not a value.
std::string place(const Vec2& p)
{
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "(%.4g, %.4g)", p.x, p.y);
  return buffer;
}

std::string exact(const Vec2& p)
{
  return "(" + formatReal(p.x) + ", " + formatReal(p.y) + ")";
}

// Ids may repeat, so the record number is given too: index 0 with id 7 reads "area 7 (record 1)".
std::string areaName(const VORN::TimedAreaInfo& areas, std::size_t i)
{
  return "area " + std::to_string(areas.data[static_cast<CORBA::ULong>(i)].id) + " (record " + std::to_string(i + 1) +
         ")";
}

// Cross product of the edges a-b and b-c: positive for a left turn with y upwards, zero when
// straight on. From (0, 0) over (1, 0) to (1, 1) it is 1 * 1 - 0 * 0 = 1.
double turn(const Vec2& a, const Vec2& b, const Vec2& c)
{
  return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

// Why a corner list fails the polygon test, in as much detail as can be found.
void explainShape(const std::vector<Vec2>& corners, AreaShape shape, std::vector<Finding>& findings)
{
  const std::size_t n = corners.size();
  const std::string never = "; the component never counts persons in it";
  if (shape == AreaShape::fewCorners) {
    findings.push_back({"few-corners", "has " + std::to_string(n) + (n == 1 ? " corner" : " corners") +
                                         ", fewer than an area needs (3)" + never});
    return;
  }
  if (shape == AreaShape::noArea) {
    findings.push_back({"no-area", "all its corners lie on one line, so it encloses no area" + never});
    return;
  }
  if (shape != AreaShape::notConvex) return;

  bool explained = false;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (corners[i].x != corners[j].x || corners[i].y != corners[j].y) continue;
      Finding f{"equal-corners", {}, {static_cast<CORBA::ULong>(i), static_cast<CORBA::ULong>(j)}};
      if (i == 0 && j + 1 == n)
        f.text = "its last corner repeats its first, " + exact(corners[i]) +
                 ": the outline closes by itself, so leave the last corner out";
      else
        f.text = "corners " + std::to_string(i + 1) + " and " + std::to_string(j + 1) + " are the same point " +
                 exact(corners[i]);
      f.hasPoint = true;
      f.point = corners[i];
      findings.push_back(f);
      explained = true;
    }
  }
  // The sign tells which way the outline winds. The halves of a bow-tie can cancel to zero, and
  // then no corner can be said to turn against the rest, so the search is skipped.
  const double orientation = twiceSignedArea(corners);
  if (orientation != 0.0) {
    for (std::size_t i = 0; i < n; ++i) {
      const Vec2& prev = corners[(i + n - 1) % n];
      const Vec2& next = corners[(i + 1) % n];
      const double t = turn(prev, corners[i], next);
      // Opposite signs mark a corner that bends the other way. A straight corner gives zero and is
      // passed over, as is a product that is not a number.
      if (!(t * orientation < 0.0)) continue;
      Finding f{"reflex-corner",
                "corner " + std::to_string(i + 1) + " at " + exact(corners[i]) +
                  " turns against the others (a reflex corner)",
                {static_cast<CORBA::ULong>(i)}};
      f.hasPoint = true;
      f.point = corners[i];
      findings.push_back(f);
      explained = true;
    }
  }
  // A five-pointed star drawn in one stroke bends the same way at its corners and repeats none, so
  // both searches miss it and it ends here.
  if (!explained) findings.push_back({"crossing", "its outline crosses itself or winds around more than once"});
  findings.insert(findings.begin(), Finding{"not-convex", "is not convex" + never});
}

} // namespace

namespace {

struct Box
{
  double minX, minY, maxX, maxY;
};

Box boxOf(const std::vector<Vec2>& corners)
{
  // Starts from the first corner, so the list must not be empty.
  Box b{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Vec2& c : corners)
    b.minX = std::min(b.minX, c.x), b.minY = std::min(b.minY, c.y), b.maxX = std::max(b.maxX, c.x),
    b.maxY = std::max(b.maxY, c.y);
  return b;
}

bool meet(const Box& a, const Box& b)
{
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Calls visit(earlier, later) for the pairs of counting areas whose boxes
// meet, ordered by later and then earlier: the order in which a test of every
// pair meets them. Two convex areas that overlap have boxes that meet, so no
// overlap is missed. The pairs are made as they are visited, never kept: on
// areas piled on each other they are the square of the areas, and a list of
// them was most of a request's memory. The box tests grow with the square of
// the areas too, cheap next to an overlap test at the editor's sizes.
template <typename Visit>
void forMeetingPairs(const std::vector<AreaVerdict>& verdicts, const std::vector<std::vector<Vec2>>& corners,
                     Visit visit)
{
  std::vector<std::size_t> counting;
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < verdicts.size(); ++i)
    if (verdicts[i].counts()) counting.push_back(i), boxes.push_back(boxOf(corners[i]));
  for (std::size_t l = 0; l < counting.size(); ++l)
    for (std::size_t e = 0; e < l; ++e)
      if (meet(boxes[e], boxes[l])) visit(counting[e], counting[l]);
}

// Records the overlap on both areas; other holds the 0-based index of the partner, while the text
// numbers records from 1.
void addOverlap(const VORN::TimedAreaInfo& areas, std::vector<AreaVerdict>& verdicts, std::size_t earlier,
                std::size_t later, const Vec2& at)
{
  Finding f{"overlap", "overlaps " + areaName(areas, earlier) +
                         ", which comes earlier and so takes the persons in the " + "overlap (such as one at " +
                         place(at) + ")"};
  f.other = static_cast<long>(earlier);
  f.hasPoint = true;
  f.point = at;
  verdicts[later].findings.push_back(f);
  Finding g{"overlapped", "overlaps " + areaName(areas, later) +
                            ", which comes later: persons in the overlap (such as one at " + place(at) +
                            ") count here"};
  g.other = static_cast<long>(later);
  g.hasPoint = true;
  g.point = at;
  verdicts[earlier].findings.push_back(g);
}

void judgeOverlaps(const VORN::TimedAreaInfo& areas, double tolerance, const std::vector<std::vector<Vec2>>& corners,
                   std::vector<AreaVerdict>& verdicts, const OverlapLimits& limits, OverlapTally& tally)
{
  std::uint64_t work = 0;
  bool examining = true;
  forMeetingPairs(verdicts, corners, [&](std::size_t earlier, std::size_t later) {
    // A pair costs the corners of both areas. With a budget of 10, a first pair of quadrilaterals
    // (8) is tested and a second (16) is not; as work only grows, the pairs after it are left out
    // too, however small.
    work += corners[earlier].size() + corners[later].size();
    examining = examining && work <= limits.maxCornerSteps;
    if (!examining) {
      ++tally.notExamined; // past the budget: counted, not tested
      return;
    }
    const std::vector<Vec2> common = convexOverlap(corners[earlier], corners[later]);
    // Written as a negation so that a thickness that is not a number counts as no overlap.
    if (common.empty() || !(thickness(common) > tolerance)) return;
    if (tally.listed < limits.maxListed) {
      addOverlap(areas, verdicts, earlier, later, meanCorner(common));
      ++tally.listed;
    } else {
      ++tally.notListed;
    }
  });
}

} // namespace

// Unlike the overlap test, this takes in areas that do not count persons. A box grows on all four
// sides, so with margin 1 two boxes up to 2 apart still meet.
std::size_t meetingPairs(const VORN::TimedAreaInfo& areas, double margin, std::size_t stopAt)
{
  std::vector<Box> boxes;
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    const auto corners = cornersOf(areas.data[i]);
    if (corners.empty()) continue;
    Box b = boxOf(corners);
    boxes.push_back({b.minX - margin, b.minY - margin, b.maxX + margin, b.maxY + margin});
  }
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.minX < b.minX; });
  std::size_t pairs = 0;
  std::vector<Box> open;
  for (const Box& b : boxes) {
    // The boxes come by rising minX, so one that ends left of this box cannot meet a later one
    // either and is dropped. Those left overlap it in x, and only y remains to be tested.
    open.erase(std::remove_if(open.begin(), open.end(), [&](const Box& k) { return k.maxX < b.minX; }), open.end());
    for (const Box& k : open)
      if (k.minY <= b.maxY && b.minY <= k.maxY && ++pairs >= stopAt) return pairs;
    open.push_back(b);
  }
  return pairs;
}

std::vector<AreaVerdict> judgeAreas(const VORN::TimedAreaInfo& areas, double tolerance)
{
  OverlapTally tally;
  return judgeAreas(areas, tolerance, OverlapLimits{}, tally);
}

std::vector<AreaVerdict> judgeAreas(const VORN::TimedAreaInfo& areas, double tolerance, const OverlapLimits& limits,
                                    OverlapTally& tally)
{
  const auto& data = areas.data;
  const std::size_t n = data.length();
  std::vector<AreaVerdict> verdicts(n);
  std::vector<std::vector<Vec2>> corners(n);
  std::map<CORBA::Long, std::size_t> firstWithId;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& area = data[static_cast<CORBA::ULong>(i)];
    AreaVerdict& v = verdicts[i];
    v.id = area.id;
    v.shape = areaShape(area);
    corners[i] = cornersOf(area);
    explainShape(corners[i], v.shape, v.findings);
    // emplace leaves an existing entry alone, so the map holds the first record of an id: with ids
    // 5, 7, 5 the third record is the duplicate, pointing at index 0, and the first gets no such
    // finding.
    firstWithId.emplace(area.id, i);
  }
  judgeOverlaps(areas, tolerance, corners, verdicts, limits, tally);

  for (std::size_t i = 0; i < n; ++i) {
    const auto& area = data[static_cast<CORBA::ULong>(i)];
    const std::size_t first = firstWithId[area.id];
    if (first != i) {
      Finding f{"duplicate-id", "its id " + std::to_string(area.id) + " is the id of record " +
                                  std::to_string(first + 1) + " too; a link to " + std::to_string(area.id) +
                                  " cannot say which one it means"};
      f.other = static_cast<long>(first);
      verdicts[i].findings.push_back(f);
    }
    for (CORBA::ULong k = 0; k < area.links.length(); ++k) {
      const CORBA::Long target = area.links[k].id;
      const std::string which = "link " + std::to_string(k + 1) + " of " + std::to_string(area.links.length());
      // The self test comes first, since the area's own id is in the map. A link to an area that
      // counts nobody passes.
      if (target == area.id)
        verdicts[i].findings.push_back({"link-self", which + " names the area itself"});
      else if (firstWithId.find(target) == firstWithId.end())
        verdicts[i].findings.push_back(
          {"link-unknown", which + " names area " + std::to_string(target) + ", which no area has"});
    }
  }
  return verdicts;
}

std::vector<std::string> checkLines(const Site& site)
{
  std::ostringstream text;
  writeSite(text, site);
  SiteReadReport report;
  const Site back = readSiteText(text.str(), report);
  std::vector<std::string> lines;
  for (const FileProblem& p : checkSite(back, report))
    lines.push_back(p.at.line > 0 ? describe(p.at) + ": " + p.text : p.text);
  return lines;
}

} // namespace atlasmind::site
