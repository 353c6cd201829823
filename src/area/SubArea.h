// The polygon of one area together with the persons counted inside it.
#pragma once

#include "Polygon2.h"

#include <cstdint>
#include <vector>

class SubArea : public virtual Polygon2
{
public:
  explicit SubArea(const std::vector<Vec2>& corners);

  std::int32_t personCount;
};
