// Validation of an area-info file, as `atlasmind check` and the editor report it.
#pragma once

#include "SiteFile.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace atlasmind::site {

// All problems of the file: those of reading it, then those of its areas
// (duplicate identifiers and links to missing areas are errors; areas the
// component never counts in, non-convex or flat, are warnings).
std::vector<FileProblem> checkSite(const Site& site, const SiteReadReport& report);

} // namespace atlasmind::site
