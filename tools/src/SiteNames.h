// The commands stand on the site library (src/site): its names read as the
// tool's own. The tool's ToolError and UsageError (the client kit's) hide the
// site library's Error and UsageError; main catches both kinds.
#pragma once

namespace atlasmind::site {
}

namespace atlasmind::tools {
using namespace atlasmind::site;
} // namespace atlasmind::tools
