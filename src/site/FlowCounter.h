// Flows across border links and the time persons stay in areas, from the
// anonymous positions a tracker sends.
//
// Consecutive samples are matched (PersonMatching.h) with a gate of
// maxSpeed times the time between them, each person expected to repeat its
// last step. A matched step from p to q counts
// one crossing of the link from area A to area B when p is counted in A, q
// in B (the component's rule: the first area in list order that counts
// persons and contains the point), and the step meets the segment of A's
// link to B. A step that skips an area (a tracker far slower than walking)
// counts nothing. A stay is the time from the sample a matched person was
// first seen in an area after being seen outside it, to the first sample it
// is seen elsewhere; stays whose start or end was not seen are not counted.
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
  double maxSpeed = 2.5;   // site units (metres) per second a person may walk
  double maxGap = 2.0;     // seconds: samples further apart are not matched
  bool expectSteps = true; // match from where each person's last step leads, not from where it was
  // Upper bounds (seconds) of the dwell histogram's buckets; +Inf follows.
  std::vector<double> dwellBounds = {1, 5, 10, 30, 60, 120, 300, 600, 1800, 3600, 7200};
};

struct Crossing
{
  long from = 0, to = 0; // area ids
  double t = 0;          // time of the sample the step ends at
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
  struct Track
  {
    int area = -1;         // index into areas_, -1 outside every area
    double since = 0;      // when it was first seen in that area
    bool sawEntry = false; // it was seen outside the area before
    Point velocity;        // of its last step, per second
  };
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
};

// Whether the closed segments pq and ab share a point.
bool segmentsMeet(const Point& p, const Point& q, const Point& a, const Point& b);

} // namespace atlasmind::site
