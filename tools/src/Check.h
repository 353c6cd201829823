// `atlasmind check`: validation of an area-info file.
#pragma once

#include "SiteFile.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace atlasmind::tools {

// All problems of the file: those of reading it, then those of its areas
// (duplicate identifiers and links to missing areas are errors; areas the
// component never counts in, non-convex or flat, are warnings).
std::vector<FileProblem> checkSite(const Site& site, const SiteReadReport& report);

// Reads and checks `path` ("-": the standard input), printing one line per
// problem as "<path>:<line>:<column>: <text>" (or "<path>: <text>"), with
// "warning: " before the text of a warning, and a summary. Returns the exit
// code: 1 when there are errors, or warnings and `strict`; 0 otherwise.
int runCheck(const std::string& path, std::ostream& out, bool strict = false);

} // namespace atlasmind::tools
