/*
 * Builds a grid of square rooms with known geometry and ids, and scores detected crossings against
 * the true ones.
 */
#include "Rooms.h"

#include <algorithm>

#include <Links.h>

namespace testsupport {

atlasmind::site::Site rooms(int columns, int rows, double size)
{
  atlasmind::site::Site site;
  auto& data = site.areas.data;
  data.length(static_cast<CORBA::ULong>(columns * rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      auto& a = data[static_cast<CORBA::ULong>(r * columns + c)];
      a.id = r * columns + c + 1;
      a.vertexes.length(4);
      const double x = c * size, y = r * size;
      const double corners[4][2] = {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}};
      for (CORBA::ULong k = 0; k < 4; ++k) a.vertexes[k].x = corners[k][0], a.vertexes[k].y = corners[k][1];
    }
  atlasmind::site::relinkAreas(site.areas, nullptr, atlasmind::site::LinkRules{});
  return site;
}

// Walks both sorted lists, dropping the earlier number when the two are more than one apart, and
// uses each number once. Found {3, 10} against truth {4, 5, 9} pairs 3 with 4, skips 5, pairs 10
// with 9 and returns 2.
long pairedCrossings(std::vector<long> found, std::vector<long> truth)
{
  std::sort(found.begin(), found.end());
  std::sort(truth.begin(), truth.end());
  long both = 0;
  for (std::size_t i = 0, j = 0; i < found.size() && j < truth.size();) {
    if (found[i] < truth[j] - 1)
      ++i;
    else if (truth[j] < found[i] - 1)
      ++j;
    else
      ++both, ++i, ++j;
  }
  return both;
}

} // namespace testsupport
