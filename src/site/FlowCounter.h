// Flows across border links and the time persons stay in areas, from the
// anonymous positions a tracker sends.
//
// Consecutive samples are matched (PersonMatching.h) with a gate of
// maxSpeed times the time between them (plus an allowance for the tracker's
// error), each person expected to repeat its last step (smoothing the steps
// measured worse: walkers turn at doors). A matched person is in an area by
// the component's rule (the first area in list order that counts persons and
// contains the point) once it has been seen there in confirmSamples samples
// in a row, or stepped into it far beyond the tracker's error. When it moves
// from area A to area B so, one crossing of the link from A to B is counted
// if the step from where it was last seen in A to where it was first seen in
// B meets the segment of A's link to B; the crossing's time is that of the
// first sample in B. A step that skips an area (a tracker far slower than
// walking) counts nothing. A stay lasts from the first sample in an area to
// the first sample elsewhere; stays whose start or end was not seen (the
// person appeared inside, or was lost) are not counted.
#pragma once

#include "Render.h"

#include <KoruGlobalPlanning.hh>
#include <Polygon2.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace atlasmind::site {

struct FlowOptions
{
  double maxSpeed = 2.5; // site units (metres) per second a person may walk
  double maxGap = 2.0;   // seconds: samples further apart are not matched
  // The tracker's typical position error (site units): the gate grows by
  // three of them, so that a jittery position still joins its person.
  double positionError = 0.1;
  // Samples in a row a person must be seen in another area before it counts
  // as there, unless the step into it was longer than four positionErrors:
  // one short step across a border may be the tracker's jitter.
  int confirmSamples = 2;
  bool expectSteps = true; // match from where each person's last step leads, not from where it was
  // Upper bounds (seconds) of the dwell histogram's buckets; +Inf follows.
  std::vector<double> dwellBounds = {1, 5, 10, 30, 60, 120, 300, 600, 1800, 3600, 7200};
};

struct Crossing
{
  long from = 0, to = 0; // area ids
  double t = 0;          // time of the sample the step ends at
};

// A stay that ended: in `area` from `since` to `until`, in the dwell bucket
// of upper bound `bound` (infinity above the last bound).
struct Stay
{
  long area = 0;
  double since = 0, until = 0;
  double bound = 0;
};

struct DwellHistogram
{
  std::vector<double> bounds;
  std::vector<std::uint64_t> counts; // per bucket, bounds.size() + 1 of them (not cumulative)
  double sum = 0;
  std::uint64_t count = 0;
};

class FlowCounter
{
public:
  FlowCounter(const VORN::TimedAreaInfo& areas, const FlowOptions& options = {});

  // Takes the next sample (t later than the last one's); returns the
  // crossings of the steps that end at it.
  std::vector<Crossing> add(double t, const std::vector<Point>& persons);

  // Crossings so far, by (from, to).
  const std::map<std::pair<long, long>, std::uint64_t>& crossings() const { return crossings_; }
  // Stays so far, by area id.
  const std::map<long, DwellHistogram>& dwell() const { return dwell_; }
  // The stays that ended at the last sample.
  const std::vector<Stay>& lastStays() const { return stays_; }
  // Index into the last sample's positions of each person of the sample
  // before it, or -1 (the last matching, for measuring it).
  const std::vector<int>& lastMatch() const { return lastMatch_; }

private:
  struct Area
  {
    long id;
    Polygon2 shape;
    std::vector<std::pair<long, std::pair<Point, Point>>> links; // neighbour id, border
  };
  static constexpr int noArea = -2; // no pending area (-1 is outside every area)
  struct Track
  {
    int area = -1;         // index into areas_ of the area it is in, -1 outside every area
    double since = 0;      // when it was first seen in that area
    bool sawEntry = false; // it was seen outside the area before
    Point velocity;        // of its last step, per second
    Point anchor;          // where it was last seen in `area`
    int pending = noArea;  // the area it has been seen in since, not yet confirmed
    int pendingSamples = 0;
    Point leftTo;      // where it was first seen in `pending`
    double leftAt = 0; // and when
  };
  Track follow(Track track, const Point& p, const Point& q, double t, double gap, std::vector<Crossing>& found);
  int areaOf(const Point& p) const;
  bool crossesLink(const Area& from, long to, const Point& p, const Point& q) const;
  void endStay(const Track& track, double t);

  std::vector<Area> areas_;
  FlowOptions options_;
  double lastT_ = 0;
  bool any_ = false;
  std::vector<Point> last_;
  std::vector<Track> tracks_; // one per position of the last sample
  std::vector<int> lastMatch_;
  std::map<std::pair<long, long>, std::uint64_t> crossings_;
  std::map<long, DwellHistogram> dwell_;
  std::vector<Stay> stays_;
};

// Whether the closed segments pq and ab share a point.
bool segmentsMeet(const Point& p, const Point& q, const Point& a, const Point& b);

} // namespace atlasmind::site
