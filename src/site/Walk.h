// `atlasmind simulate-walk`: persons walking through a site from area to
// area across the border links, one sample of positions per step, as a
// person tracker would report them.
#pragma once

#include "Render.h"
#include "SiteFile.h"

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace atlasmind::site {

struct WalkOptions
{
  int persons = 6;
  double step = 0; // distance walked per sample; 0 picks 1/60 of the site's extent
  unsigned seed = 1;
};

// A walker passing the door of a border link: the truth a flow counter is
// measured against.
struct WalkCrossing
{
  int person = 0;        // index into the positions next() returns
  long from = 0, to = 0; // area ids
};

class Walk
{
public:
  Walk(const Site& site, const WalkOptions& options);
  // Positions after one more step.
  std::vector<Point> next();
  // The doors passed in the last step, in order of person; a step may pass
  // more than one door.
  const std::vector<WalkCrossing>& crossings() const { return crossings_; }
  // Distance walked per sample.
  double step() const { return step_; }

private:
  struct Waypoint
  {
    Point at;
    int from = -1, to = -1; // a door: the walk indices of the areas it leads from and to
  };
  struct Walker
  {
    Point at;
    std::vector<Waypoint> route; // still ahead, nearest first
    int area = -1;               // area whose centre the route ends at
  };
  void plan(Walker& w);
  Point insideArea(int area);

  std::vector<Point> centres_;
  std::vector<long> ids_;                                 // area id by walk index
  std::vector<std::vector<std::pair<Point, int>>> exits_; // border midpoint, neighbour area
  std::vector<std::vector<Point>> corners_;
  double minX_ = 0, minY_ = 0, maxX_ = 1, maxY_ = 1;
  double step_ = 0;
  std::mt19937 random_;
  std::vector<Walker> walkers_;
  std::vector<WalkCrossing> crossings_;
};

// One line of `push --from` input: "x,y x,y ..." with fixed decimals.
std::string formatPositions(const std::vector<Point>& positions);
// One position "x,y"; nothing unless both are complete numbers.
std::optional<Point> parsePosition(const std::string& text);

} // namespace atlasmind::site
