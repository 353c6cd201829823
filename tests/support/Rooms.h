// A site of square rooms for the flow tests and the flow benchmark: the
// walkers' grid, with every shared edge a link.
#pragma once

#include <SiteFile.h>

#include <vector>

namespace testsupport {

// `columns` x `rows` rooms of `size` from the origin, ids 1.. row by row,
// linked where they share an edge; no grid.
atlasmind::site::Site rooms(int columns, int rows, double size);

// Found and true crossings of one link (their sample numbers) paired in time
// order, one sample apart at most: how many of them are found.
long pairedCrossings(std::vector<long> found, std::vector<long> truth);

} // namespace testsupport
