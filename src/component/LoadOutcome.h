// What the last activation made of the area-info file, as the component's
// profile properties show it to tools and peers. All keys live under
// "atlasmind.load.":
//   file      the file name as it was read
//   outcome   "loaded", "partial" (opened, but short or malformed: what was
//             read before the problem is served) or "not opened"
//   problem   the message line that said what went wrong, empty when loaded
//   width, height, cells, areas   what is served now
//   ended     when the load ended, UTC, e.g. 2026-01-31T12:00:00.250Z
//   sequence  1 for the first load of the process, then one more per load
#pragma once

#include <coil/Properties.h>

#include <chrono>
#include <cstdint>
#include <string>

class AreaMapLoader;

namespace atlasmind {

struct LoadOutcome
{
  static constexpr const char* kPrefix = "atlasmind.load.";

  // Takes the clock at once, so call it as soon as the loader is done.
  static LoadOutcome of(const AreaMapLoader& loader, const std::string& fileName);

  coil::Properties properties(std::uint64_t sequence) const;

  std::string file;
  std::string outcome;
  std::string problem;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t cells = 0;
  std::uint64_t areas = 0;
  std::chrono::system_clock::time_point ended;
};

// UTC with milliseconds and a trailing Z.
std::string isoUtc(std::chrono::system_clock::time_point when);

} // namespace atlasmind
