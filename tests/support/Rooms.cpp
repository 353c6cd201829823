#include "Rooms.h"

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

} // namespace testsupport
