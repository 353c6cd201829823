/*
 * Makes an area polygon whose person count starts at zero.
 */
#include "SubArea.h"

SubArea::SubArea(const std::vector<Vec2>& corners) : Polygon2(corners), personCount(0) {}
