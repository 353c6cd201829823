// The heatmap layer: where persons stood over a range, as time spent per
// grid cell (per square of cells about a person's footprint across, where
// the grid is finer), drawn as tiles of the page's map (Tiles.h's
// numbering) with nothing but the cells someone stood in.
#pragma once

#include <HistoryStore.h>
#include <RTC.hh>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace atlasmind::web {

struct HeatGrid
{
  double originX = 0, originY = 0, xScale = 1, yScale = 1; // of the heat's cells: the grid's, or squares of them
  std::unordered_map<std::uint64_t, double> seconds;       // person-seconds per cell (cellKey)
  double most = 0;                                         // the largest of them
  std::uint64_t samples = 0;                               // positions samples read
};

// What one grid may read (samples of the range, positions in them), and how fine it is.
struct HeatBudget
{
  std::size_t samples = 20000;
  std::uint64_t positions = 4000000;
  double footprint = 0.5; // site units a person covers: the smallest heat cell
};

std::uint64_t cellKey(long col, long row);

// A range with no more samples than the budget is read whole, each sample
// counting the time to the next (at most a second); a longer one is read as
// budget.samples samples spread evenly over it, each counting its share.
HeatGrid heatGrid(const site::HistoryStore& store, const RTC::OGMapConfig& config, double from, double to,
                  const HeatBudget& budget = {});

// A tile's pixels as palette indices: 0 where nobody stood, 1..255 rising
// with the cell's time (on a logarithmic scale up to the grid's most).
std::vector<std::uint8_t> heatPixels(const HeatGrid& grid, int z, long x, long y);

// An 8-bit palette PNG of heatPixels() with index 0 transparent.
std::string encodeHeatPng(const std::vector<std::uint8_t>& pixels);

} // namespace atlasmind::web
