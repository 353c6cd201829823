// Stands in for the online commands in a build without the middleware's
// interface stubs; main refuses those commands before calling any of these.
#include "Online.h"
#include "ToolError.h"

namespace atlasmind::tools {

namespace {
[[noreturn]] void unavailable()
{
  throw ToolError("this atlasmind was built without the middleware's interface stubs");
}
} // namespace

bool onlineCommandsBuilt() { return false; }
int lsCommand(const GlobalOptions&) { unavailable(); }
int statusCommand(const GlobalOptions&, const std::string&, bool) { unavailable(); }
int lifecycleCommand(const GlobalOptions&, const std::string&, Lifecycle) { unavailable(); }
int setCommand(const GlobalOptions&, const std::string&, const std::string&, const std::string&, const std::string&)
{
  unavailable();
}
int areasCommand(const GlobalOptions&, const std::string&, bool) { unavailable(); }
int watchCommand(const GlobalOptions&, const std::string&, double) { unavailable(); }
int mapCommand(const GlobalOptions&, const std::string&, const MapOptions&) { unavailable(); }
int pushCommand(const GlobalOptions&, const std::string&, const PushOptions&) { unavailable(); }
Site fetchSite(const GlobalOptions&, const std::string&) { unavailable(); }

} // namespace atlasmind::tools
