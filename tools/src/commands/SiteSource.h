// Sites and positions as commands take them from their arguments.
#pragma once

#include "Online.h"
#include "Render.h"
#include "SiteFile.h"
#include "SiteNames.h"

#include <string>

namespace atlasmind::client {
class Orb;
class RemoteComponent;
} // namespace atlasmind::client

namespace atlasmind::tools {

// "x,y"; throws UsageError for anything else.
Point parsePoint(const std::string& text);
bool looksLikePoint(const std::string& text);

// Whether `source` names an area-info file (an existing regular file)
// rather than a component.
bool isSiteFile(const std::string& source); // "-" included
// Whether `source`, which is no file, was meant as one: a name ending in
// .dat or .txt, or a relative path. Component names and paths end in .rtc
// or have no dot-suffix, and addresses begin with "/".
bool looksLikeFileName(const std::string& source);

// An area-info file as a command's argument names it: `path`, or the
// standard input for "-", read whole by the component's grammar.
Site readSiteArgument(const std::string& path, SiteReadReport& report);

// The map and the areas a component holds, for pictures of a live site.
Site fetchSite(const GlobalOptions& g, const std::string& name);
Site fetchSite(client::Orb& orb, client::RemoteComponent& comp);
// SOURCE is an area-info file ("-": the standard input) or, if no such file
// exists, a component name.
Site loadSite(const GlobalOptions& g, const std::string& source, const char* command);

} // namespace atlasmind::tools
