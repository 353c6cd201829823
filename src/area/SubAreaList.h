// The component's list of area polygons: SubArea values in the order of the
// stored areas, with a spatial index that finds the first polygon containing
// a point as a scan of the list would, but without testing most polygons.
#pragma once

#include "AreaIndex.h"
#include "SubArea.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace atlasmind {

// Used like a vector of SubArea. The polygons are fixed when the list is
// made (the index describes them); only the person counts change after.
class SubAreaList
{
public:
  using value_type = SubArea;
  using iterator = std::vector<SubArea>::iterator;
  using const_iterator = std::vector<SubArea>::const_iterator;

  SubAreaList() = default;
  explicit SubAreaList(std::vector<SubArea> areas) : areas_(std::move(areas)), index_(areas_) {}

  std::size_t size() const { return areas_.size(); }
  bool empty() const { return areas_.empty(); }
  SubArea& operator[](std::size_t i) { return areas_[i]; }
  const SubArea& operator[](std::size_t i) const { return areas_[i]; }
  iterator begin() { return areas_.begin(); }
  iterator end() { return areas_.end(); }
  const_iterator begin() const { return areas_.begin(); }
  const_iterator end() const { return areas_.end(); }

  // Position of the first polygon, in list order, whose contains(x, y) is
  // true; size() when none is.
  std::size_t firstContaining(double x, double y) const { return index_.firstContaining(x, y); }
  // The index's band of the point (AreaIndex::bandOf): an order to visit
  // many points in, nothing more.
  std::size_t bandOf(double x, double y, std::size_t bands) const { return index_.bandOf(x, y, bands); }

private:
  std::vector<SubArea> areas_;
  AreaIndex index_;
};

} // namespace atlasmind
