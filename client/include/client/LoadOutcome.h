// What an Atlasmind component says became of its last load (the
// atlasmind.load.* properties of its profile), and the one way a client
// changes the file and waits for it to be read: set the parameter, reload,
// wait for the outcome. `atlasmind set`, `reload`, `activate` and the editor's
// save all go through here.
#pragma once

#include <client/RemoteComponent.h>

#include <SDOPackage.hh>

#include <cstdint>
#include <functional>
#include <string>

namespace atlasmind::client {

struct LoadReport
{
  std::uint64_t sequence = 0; // 0: no load reported yet
  std::string file, outcome, problem, width, height, cells, areas, ended;
  std::string cause, directory; // why it could not be opened; the component's working directory

  bool loaded() const;
  // "loaded 400 x 300 cells, 15 areas from site.dat" or the problem line,
  // with what is served when the file was read in part, and why a file
  // could not be opened (with the directory a relative name was read from).
  std::string summary() const;
};

LoadReport readLoadReport(RemoteComponent& component);

// Called once when a load takes longer than a couple of seconds, so that a
// caller can say the component is still reading.
using SlowLoadNotice = std::function<void()>;

// Waits for a report newer than `before` while the component stays ACTIVE;
// throws Error when none comes within `timeout` seconds.
LoadReport waitForLoadAfter(RemoteComponent& component, std::uint64_t before, double timeout,
                            const SlowLoadNotice& slow = {});

// deactivate_component / activate_component on the component's first
// execution context, each waited for until the state is reached. Throws Error
// naming the call and the return code when the component refuses.
void deactivateAndWait(RemoteComponent& component);
void activateAndWait(RemoteComponent& component);

// Deactivates the component when it is ACTIVE, activates it and waits for the
// load the activation caused. A component in the ERROR state is refused (Error
// saying to reset it).
LoadReport reloadAndWait(RemoteComponent& component, double timeout, const SlowLoadNotice& slow = {});

// The id of the active configuration set; empty with `pending` set when
// values were set since the last activate_configuration_set.
std::string activeSetId(SDOPackage::Configuration_ptr config, bool& pending);

struct ParameterChange
{
  std::string set;    // the configuration set that was changed
  std::string active; // the active set (the change is in use when they are equal)
};

// Sets `param` to `value` in the configuration set `setId` (empty: the active
// one) and, when that set is the active one, activates it again so that the
// component takes the value. Throws Error naming the set or parameter that is
// missing, or the call the component refused.
ParameterChange setParameter(RemoteComponent& component, const std::string& param, const std::string& value,
                             const std::string& setId = {});

// setParameter("filename", file) and reloadAndWait: the component reads `file`
// and says what became of it.
LoadReport setFileReloadAndWait(RemoteComponent& component, const std::string& file, double timeout,
                                const SlowLoadNotice& slow = {});

} // namespace atlasmind::client
