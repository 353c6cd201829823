// What a component says became of its last load (the atlasmind.load.*
// properties of its profile), and waiting for the outcome of a new load.
#pragma once

#include <client/RemoteComponent.h>

#include <cstdint>
#include <optional>
#include <string>

namespace atlasmind::tools {

struct LoadReport
{
  std::uint64_t sequence = 0; // 0: no load reported yet
  std::string file, outcome, problem, width, height, cells, areas, ended;

  bool loaded() const { return outcome == "loaded"; }
  // "loaded 400 x 300 cells, 15 areas from site.dat" or the problem line,
  // with what is served when the file was read in part.
  std::string summary() const;
};

LoadReport readLoadReport(client::RemoteComponent& component);

// Waits for a report newer than `before` while the component stays ACTIVE;
// throws ToolError when none comes within `timeout` seconds.
LoadReport waitForLoadAfter(client::RemoteComponent& component, std::uint64_t before, double timeout);

} // namespace atlasmind::tools
