// Where history stores live when the user names none: one file per site
// under the state directory. A site among many (serve --all) is known by its
// naming service and path, both found in a naming service and not to be
// trusted as parts of a path.
#pragma once

#include <string>

namespace atlasmind::web {

// $XDG_STATE_HOME/atlasmind, or ~/.local/state/atlasmind; throws
// site::UsageError when neither variable is set.
std::string stateDir();

// stateDir()/COMPONENT.sqlite, the component's name made safe.
std::string defaultHistoryFile(const std::string& component);

// The store of the site at `path` in `namingService`, directly in `dir`: a
// readable name made of both (every character beyond letters, digits, '.',
// '-' and '_' replaced, shortened when long) and a digest of the exact pair,
// so that two sites never share a file and no name leaves `dir`.
std::string siteHistoryFile(const std::string& dir, const std::string& namingService, const std::string& path);

} // namespace atlasmind::web
