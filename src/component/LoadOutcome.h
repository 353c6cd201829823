// What the last activation made of the area-info file, as the component's
// profile properties show it to tools and peers (the keys and their meaning:
// atlasmind/LoadOutcomeKeys.h).
#pragma once

#include <coil/Properties.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace atlasmind {

class AreaMapLoader;

struct LoadOutcome
{
  // Takes the clock at once, so call it as soon as the loader is done.
  static LoadOutcome of(const AreaMapLoader& loader, const std::string& fileName);

  coil::Properties properties(std::uint64_t sequence) const;

  std::string file;
  std::string outcome;
  std::string problem;
  std::string cause;
  std::string directory;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t cells = 0;
  std::uint64_t areas = 0;
  std::chrono::system_clock::time_point ended;
};

// Where the process runs (atlasmind.process.*), so that a tool can tell
// whether it sees the same files and from which directory.
coil::Properties processProperties();

// The process's working directory, empty when it cannot be told.
std::string workingDirectory();

// UTC with milliseconds and a trailing Z.
std::string isoUtc(std::chrono::system_clock::time_point when);

} // namespace atlasmind
