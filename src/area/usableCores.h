// How many threads can run at once for this process.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace atlasmind {

// The cores this process may run on (fewer than the machine's under
// taskset or a cpuset), so that no more threads are started than can run.
inline std::size_t usableCores()
{
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace atlasmind
