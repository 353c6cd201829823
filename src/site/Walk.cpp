/*
 * Moves made-up persons through the areas of a site, one step per sample. The constructor builds
 * parallel lists of centres, ids, corners and exits for the areas that count, then places the
 * walkers. After that next() drives: it moves a walker along its route, asks plan() for more when
 * the route is empty, and notes crossings on the way. One seeded random source feeds the choices,
 * so changing the order of draws changes the walk.
 */
#include "Walk.h"

#include "Convexity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace atlasmind::site {

Walk::Walk(const Site& site, const WalkOptions& options) : random_(options.seed)
{
  const auto& data = site.areas.data;
  std::map<CORBA::Long, int> index;              // area id -> walk index of its first record
  std::vector<int> walkIndex(data.length(), -1); // record -> walk index
  // Persons walk only through areas the component can count in.
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    if (!countsPersons(data[i])) continue;
    // Skipped records get no walk index: if the second of three does not count, the indexes are 0,
    // -1, 1. centres_, ids_ and corners_ must grow together.
    walkIndex[i] = static_cast<int>(centres_.size());
    index.emplace(data[i].id, walkIndex[i]);
    std::vector<Point> corners;
    Point c;
    for (CORBA::ULong j = 0; j < data[i].vertexes.length(); ++j) {
      corners.push_back({data[i].vertexes[j].x, data[i].vertexes[j].y});
      c.x += data[i].vertexes[j].x;
      c.y += data[i].vertexes[j].y;
    }
    c.x /= static_cast<double>(corners.size());
    c.y /= static_cast<double>(corners.size());
    centres_.push_back(c);
    ids_.push_back(data[i].id);
    corners_.push_back(corners);
  }
  // A second pass, since a link may name an area recorded later; links to ids not in the index are
  // dropped.
  exits_.resize(centres_.size());
  for (CORBA::ULong i = 0; i < data.length(); ++i) {
    const int from = walkIndex[i];
    if (from < 0) continue;
    for (CORBA::ULong k = 0; k < data[i].links.length(); ++k) {
      const auto to = index.find(data[i].links[k].id);
      if (to == index.end()) continue;
      const auto& b = data[i].links[k].boder;
      exits_[static_cast<std::size_t>(from)].push_back({{(b.p1.x + b.p2.x) / 2, (b.p1.y + b.p2.y) / 2}, to->second});
    }
  }

  bool any = false;
  auto include = [&](double x, double y) {
    if (!any) minX_ = maxX_ = x, minY_ = maxY_ = y, any = true;
    minX_ = std::min(minX_, x), maxX_ = std::max(maxX_, x), minY_ = std::min(minY_, y), maxY_ = std::max(maxY_, y);
  };
  for (const auto& corners : corners_)
    for (const Point& p : corners) include(p.x, p.y);
  const auto& c = site.map.mapconfig;
  if (!any && c.width > 0 && c.height > 0 && c.xScale > 0 && c.yScale > 0) {
    include(c.origin.position.x, c.origin.position.y);
    include(c.origin.position.x + c.width * c.xScale, c.origin.position.y + c.height * c.yScale);
  }
  if (!any) include(0, 0), include(1, 1);
  // The floor keeps the default step above zero when the extent is zero; with a step of 0 nobody
  // would move. An extent of 12 gives 0.2.
  const double extent = std::max({maxX_ - minX_, maxY_ - minY_, 1e-9});
  step_ = options.step > 0 ? options.step : extent / 60;

  walkers_.resize(static_cast<std::size_t>(std::max(options.persons, 0)));
  for (Walker& w : walkers_) {
    if (!centres_.empty()) {
      w.area = std::uniform_int_distribution<int>(0, static_cast<int>(centres_.size()) - 1)(random_);
      w.at = insideArea(w.area);
    } else {
      w.at = {std::uniform_real_distribution<double>(minX_, maxX_)(random_),
              std::uniform_real_distribution<double>(minY_, maxY_)(random_)};
    }
  }
}

Point Walk::insideArea(int area)
{
  // A random convex combination of the corners, pulled towards the centre
  // so that walkers keep clear of the edges.
  const auto& corners = corners_[static_cast<std::size_t>(area)];
  std::vector<double> weights(corners.size());
  double sum = 0;
  for (double& w : weights) sum += (w = std::uniform_real_distribution<double>(0.0, 1.0)(random_));
  Point p;
  // Dividing by the sum makes the shares add up to 1, which keeps the point inside a convex area:
  // weights 1, 1, 2 become 0.25, 0.25, 0.5.
  for (std::size_t i = 0; i < corners.size(); ++i) {
    p.x += corners[i].x * weights[i] / sum;
    p.y += corners[i].y * weights[i] / sum;
  }
  const Point& c = centres_[static_cast<std::size_t>(area)];
  return {c.x + (p.x - c.x) * 0.8, c.y + (p.y - c.y) * 0.8};
}

void Walk::plan(Walker& w)
{
  if (centres_.empty()) {
    w.route.push_back({{std::uniform_real_distribution<double>(minX_, maxX_)(random_),
                        std::uniform_real_distribution<double>(minY_, maxY_)(random_)}});
    return;
  }
  const auto& exits = exits_[static_cast<std::size_t>(w.area)];
  // Mostly cross into a neighbour; now and then stroll within the area.
  if (!exits.empty() && std::uniform_int_distribution<int>(0, 3)(random_) != 0) {
    const auto& [door, next] = exits[static_cast<std::size_t>(
      std::uniform_int_distribution<int>(0, static_cast<int>(exits.size()) - 1)(random_))];
    // The area is switched while planning, so w.area runs ahead of where the walker stands; the
    // waypoint keeps both ends so that next() can report the crossing on reaching the door.
    w.route.push_back({door, w.area, next});
    w.area = next;
  }
  w.route.push_back({insideArea(w.area)});
}

std::vector<Point> Walk::next()
{
  std::vector<Point> positions;
  positions.reserve(walkers_.size());
  // Crossings describe the latest call only, so read them before calling again.
  crossings_.clear();
  for (std::size_t i = 0; i < walkers_.size(); ++i) {
    Walker& w = walkers_[i];
    double left = step_;
    while (left > 0) {
      if (w.route.empty()) plan(w);
      const Waypoint waypoint = w.route.front();
      const Point target = waypoint.at;
      const double dx = target.x - w.at.x, dy = target.y - w.at.y;
      const double d = std::sqrt(dx * dx + dy * dy);
      // What is left after arriving goes to the next waypoint: with step 1 and a target 0.4 away,
      // 0.6 remains. A distance of 0 lands here as well, so the division below is by a positive
      // number.
      if (d <= left) {
        w.at = target;
        w.route.erase(w.route.begin());
        left -= d;
        if (waypoint.from >= 0)
          crossings_.push_back({static_cast<int>(i), ids_[static_cast<std::size_t>(waypoint.from)],
                                ids_[static_cast<std::size_t>(waypoint.to)]});
        // Arrivals at distance 0 use up nothing, so without this an area whose planned points all
        // coincide would loop forever.
        if (d == 0) break; // a waypoint where the walker stands: move on next sample
      } else {
        w.at.x += dx / d * left;
        w.at.y += dy / d * left;
        left = 0;
      }
    }
    positions.push_back(w.at);
  }
  return positions;
}

std::string formatPositions(const std::vector<Point>& positions)
{
  std::string line;
  char buffer[64];
  for (const Point& p : positions) {
    std::snprintf(buffer, sizeof buffer, "%s%.3f,%.3f", line.empty() ? "" : " ", p.x, p.y);
    line += buffer;
  }
  return line;
}

std::optional<Point> parsePosition(const std::string& text)
{
  const auto comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == text.size()) return std::nullopt;
  const std::string xs = text.substr(0, comma), ys = text.substr(comma + 1);
  char* end = nullptr;
  Point p;
  p.x = std::strtod(xs.c_str(), &end);
  if (*end != '\0' || !std::isfinite(p.x)) return std::nullopt;
  p.y = std::strtod(ys.c_str(), &end);
  // strtod must have used the whole half: "1,2,3" fails here, where it stops at the second comma.
  // The finite test refuses inf and nan.
  if (*end != '\0' || !std::isfinite(p.y)) return std::nullopt;
  return p;
}

} // namespace atlasmind::site
