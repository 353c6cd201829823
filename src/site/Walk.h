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

class Walk
{
public:
  Walk(const Site& site, const WalkOptions& options);
  // Positions after one more step.
  std::vector<Point> next();

private:
  struct Walker
  {
    Point at;
    std::vector<Point> route; // waypoints still ahead, nearest first
    int area = -1;            // area whose centre the route ends at
  };
  void plan(Walker& w);
  Point insideArea(int area);

  std::vector<Point> centres_;
  std::vector<std::vector<std::pair<Point, int>>> exits_; // border midpoint, neighbour area
  std::vector<std::vector<Point>> corners_;
  double minX_ = 0, minY_ = 0, maxX_ = 1, maxY_ = 1;
  double step_ = 0;
  std::mt19937 random_;
  std::vector<Walker> walkers_;
};

// One line of `push --from` input: "x,y x,y ..." with fixed decimals.
std::string formatPositions(const std::vector<Point>& positions);
// One position "x,y"; nothing unless both are complete numbers.
std::optional<Point> parsePosition(const std::string& text);

} // namespace atlasmind::site
