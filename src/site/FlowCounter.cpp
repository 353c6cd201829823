/*
 * Turns unnamed position samples into link crossings and area stays by keeping one track per
 * person. A new sample is matched with the one before it; a matched person's track goes through
 * the area-change check, and an unmatched position starts a fresh track. A confirmed change first
 * ends the old stay, then tests the step against the border links. tracks_ and last_ share their
 * indexes, so both are replaced together once a sample is done.
 */
#include "FlowCounter.h"

#include "Convexity.h"
#include "PersonMatching.h"

#include <algorithm>
#include <limits>
#include <cmath>

namespace atlasmind::site {

namespace {

// Positive when b lies left of the line from o to a, negative when right, zero when all three are
// in line.
double cross(const Point& o, const Point& a, const Point& b)
{
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Tests the bounding box only, so it means "on the segment" just for a p already known to be in
// line with a and b.
bool within(const Point& a, const Point& b, const Point& p)
{
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

int sign(double v)
{
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

} // namespace

bool segmentsMeet(const Point& p, const Point& q, const Point& a, const Point& b)
{
  const int d1 = sign(cross(a, b, p)), d2 = sign(cross(a, b, q)), d3 = sign(cross(p, q, a)), d4 = sign(cross(p, q, b));
  // Opposite signs on both lines mean a true crossing: (0,0)-(2,2) against (0,2)-(2,0) gives -1, 1
  // and 1, -1. Touching ends and overlaps have a zero sign and are left to the next test.
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  return (d1 == 0 && within(a, b, p)) || (d2 == 0 && within(a, b, q)) || (d3 == 0 && within(p, q, a)) ||
         (d4 == 0 && within(p, q, b));
}

FlowCounter::FlowCounter(const VORN::TimedAreaInfo& areas, const FlowOptions& options) : options_(options)
{
  for (CORBA::ULong i = 0; i < areas.data.length(); ++i) {
    const VORN::AreaInfo& a = areas.data[i];
    // Skipped areas take no slot, so an index into areas_ is not an index into the caller's list.
    if (!countsPersons(a)) continue;
    std::vector<Vec2> corners;
    for (CORBA::ULong j = 0; j < a.vertexes.length(); ++j) corners.emplace_back(a.vertexes[j].x, a.vertexes[j].y);
    Area area{a.id, Polygon2(corners), {}};
    for (CORBA::ULong k = 0; k < a.links.length(); ++k) {
      const auto& b = a.links[k].boder;
      area.links.push_back({a.links[k].id, {{b.p1.x, b.p1.y}, {b.p2.x, b.p2.y}}});
    }
    areas_.push_back(std::move(area));
  }
  // endStay searches the bounds by bisection, which needs them ascending.
  std::sort(options_.dwellBounds.begin(), options_.dwellBounds.end());
}

int FlowCounter::areaOf(const Point& p) const
{
  for (std::size_t i = 0; i < areas_.size(); ++i)
    if (areas_[i].shape.contains(p.x, p.y)) return static_cast<int>(i);
  return -1;
}

bool FlowCounter::crossesLink(const Area& from, long to, const Point& p, const Point& q) const
{
  for (const auto& [neighbour, border] : from.links)
    if (neighbour == to && segmentsMeet(p, q, border.first, border.second)) return true;
  return false;
}

void FlowCounter::endStay(const Track& track, double t)
{
  if (track.area < 0 || !track.sawEntry) return;
  DwellHistogram& h = dwell_[areas_[static_cast<std::size_t>(track.area)].id];
  if (h.bounds.empty()) {
    h.bounds = options_.dwellBounds;
    h.counts.assign(h.bounds.size() + 1, 0);
  }
  const double stay = t - track.since;
  // The upper bound belongs to its bucket: with bounds 1, 5, 10 a stay of 5 s lands in bucket 1
  // and one of 5.1 s in bucket 2. A stay above the last bound gets the extra bucket.
  const auto bucket = std::lower_bound(h.bounds.begin(), h.bounds.end(), stay) - h.bounds.begin();
  ++h.counts[static_cast<std::size_t>(bucket)];
  h.sum += stay;
  ++h.count;
  const double bound = static_cast<std::size_t>(bucket) < h.bounds.size() ? h.bounds[static_cast<std::size_t>(bucket)]
                                                                          : std::numeric_limits<double>::infinity();
  stays_.push_back({areas_[static_cast<std::size_t>(track.area)].id, track.since, t, bound});
}

FlowCounter::Track FlowCounter::follow(Track track, const Point& p, const Point& q, double t, double gap,
                                       std::vector<Crossing>& found)
{
  // The division relies on add matching only when gap is above 0.
  track.velocity = {(q.x - p.x) / gap, (q.y - p.y) / gap};
  const int seen = areaOf(q);
  // Being seen in its own area again drops a pending change, so jitter across a border leaves the
  // stay unbroken.
  if (seen == track.area) {
    track.pending = noArea;
    track.anchor = q;
    return track;
  }
  if (seen != track.pending) {
    track.pending = seen;
    track.pendingSamples = 0;
    track.leftTo = q;
    track.leftAt = t;
    // A step far longer than the tracker's error is no jitter: one sample there is enough.
    if (std::hypot(q.x - p.x, q.y - p.y) > 4 * options_.positionError)
      track.pendingSamples = std::max(options_.confirmSamples, 1) - 1;
  }
  // With two samples to confirm and an error of 0.1, a 0.3 step waits for a second sample, while a
  // 0.5 step starts at 1 and is confirmed here at once.
  if (++track.pendingSamples < std::max(options_.confirmSamples, 1)) return track;
  endStay(track, track.leftAt);
  if (track.area >= 0 && seen >= 0) {
    const Area& from = areas_[static_cast<std::size_t>(track.area)];
    const long to = areas_[static_cast<std::size_t>(seen)].id;
    if (crossesLink(from, to, track.anchor, track.leftTo)) {
      found.push_back({from.id, to, track.leftAt});
      ++crossings_[{from.id, to}];
    }
  }
  track.area = seen;
  track.since = track.leftAt;
  track.sawEntry = true;
  track.pending = noArea;
  track.anchor = q;
  return track;
}

std::vector<Crossing> FlowCounter::add(double t, const std::vector<Point>& persons)
{
  std::vector<Crossing> found;
  stays_.clear();
  const double gap = t - lastT_;
  const bool matchable = any_ && gap > 0 && gap <= options_.maxGap;
  std::vector<Point> expected(last_.size());
  for (std::size_t i = 0; i < last_.size(); ++i)
    expected[i] = options_.expectSteps
                    ? Point{last_[i].x + tracks_[i].velocity.x * gap, last_[i].y + tracks_[i].velocity.y * gap}
                    : last_[i];
  // At 2.5 per second, a gap of 0.5 s and an error of 0.1, the gate is 1.25 + 0.3 = 1.55.
  const double gate = options_.maxSpeed * gap + 3 * options_.positionError;
  lastMatch_ = matchable ? matchPersons(last_, expected, persons, gate) : std::vector<int>(last_.size(), -1);
  std::vector<Track> next(persons.size());
  std::vector<bool> continued(persons.size(), false);
  for (std::size_t i = 0; i < lastMatch_.size(); ++i) {
    const auto j = static_cast<std::size_t>(lastMatch_[i]);
    if (lastMatch_[i] < 0) continue;
    next[j] = follow(tracks_[i], last_[i], persons[j], t, gap, found);
    continued[j] = true;
  }
  for (std::size_t j = 0; j < persons.size(); ++j) {
    // An unmatched position keeps sawEntry false, so the stay it may already be in is never
    // counted.
    if (continued[j]) continue;
    next[j].area = areaOf(persons[j]);
    next[j].since = t;
    next[j].anchor = persons[j];
  }
  tracks_ = std::move(next);
  last_ = persons;
  lastT_ = t;
  any_ = true;
  return found;
}

} // namespace atlasmind::site
