// What is wrong with a set of areas, area by area, as the component would
// meet it: judged with the component's own polygon test, so that an editor
// shows exactly the areas the component counts persons in.
#pragma once

#include "Convexity.h"
#include "SiteFile.h"

#include <KoruGlobalPlanning.hh>
#include <Vec2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace atlasmind::site {

struct Finding
{
  Finding(std::string kindName, std::string line, std::vector<CORBA::ULong> cornerList = {})
    : kind(std::move(kindName)), text(std::move(line)), corners(std::move(cornerList))
  {
  }

  // few-corners, not-convex, no-area, equal-corners, reflex-corner, crossing,
  // overlap, overlapped, duplicate-id, link-unknown, link-self
  std::string kind;
  std::string text;                  // one line, areas and corners numbered from 1
  std::vector<CORBA::ULong> corners; // 0-based corners it is about
  long other = -1;                   // the other record it is about
  bool hasPoint = false;
  Vec2 point; // a place to show, such as a point of an overlap
};

struct AreaVerdict
{
  CORBA::Long id = 0;
  AreaShape shape = AreaShape::counts;
  bool counts() const { return shape == AreaShape::counts; }
  std::vector<Finding> findings;
};

// One verdict per area, in order. Overlaps thinner than `tolerance` (two
// areas drawn along the same wall) are not overlaps.
std::vector<AreaVerdict> judgeAreas(const VORN::TimedAreaInfo& areas, double tolerance);

// Bounds on the pairwise part, for areas from outside: overlaps past
// maxListed are only counted, and pairs past a budget of corners walked are
// not examined at all.
struct OverlapLimits
{
  std::size_t maxListed = static_cast<std::size_t>(-1);
  std::uint64_t maxCornerSteps = static_cast<std::uint64_t>(-1);
};
struct OverlapTally
{
  std::size_t listed = 0, notListed = 0, notExamined = 0;
};
std::vector<AreaVerdict> judgeAreas(const VORN::TimedAreaInfo& areas, double tolerance, const OverlapLimits& limits,
                                    OverlapTally& tally);

// Pairs of areas whose bounding boxes, grown by `margin`, meet: an upper
// bound on the pairs that overlap or share a border. Counting stops at
// `stopAt`, so the cost stays bounded on areas piled on each other.
std::size_t meetingPairs(const VORN::TimedAreaInfo& areas, double margin, std::size_t stopAt);

// What `atlasmind check` says of the file these would be saved as, one line
// each ("line 5:1: ...").
std::vector<std::string> checkLines(const Site& site);

} // namespace atlasmind::site
