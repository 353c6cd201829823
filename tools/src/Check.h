// `atlasmind check`: validation of an area-info file.
#pragma once

#include "SiteFile.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace atlasmind::tools {

// All problems of the file: those of reading it, then those of its areas
// (non-convex polygons, duplicate identifiers, links to missing areas).
std::vector<FileProblem> checkSite(const Site& site, const SiteReadReport& report);

// Reads and checks `path`, printing one line per problem as
// "<path>:<line>:<column>: <text>" (or "<path>: <text>") and a summary.
// Returns the exit code: 0 when clean, 1 when there are problems.
int runCheck(const std::string& path, std::ostream& out);

} // namespace atlasmind::tools
