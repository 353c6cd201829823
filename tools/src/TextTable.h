// Plain text tables as the tool prints them.
#pragma once

#include <string>
#include <vector>

namespace atlasmind::tools {

// Rows of cells, padded to each column's widest cell; columns of integers
// (below the header row) are aligned to the right.
std::string table(const std::vector<std::vector<std::string>>& rows);

} // namespace atlasmind::tools
