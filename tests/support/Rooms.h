// A site of square rooms for the flow tests and the flow benchmark: the
// walkers' grid, with every shared edge a link.
#pragma once

#include <SiteFile.h>

namespace testsupport {

// `columns` x `rows` rooms of `size` from the origin, ids 1.. row by row,
// linked where they share an edge; no grid.
atlasmind::site::Site rooms(int columns, int rows, double size);

} // namespace testsupport
