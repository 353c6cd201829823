#include "client/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace atlasmind::client {

namespace {

// Set by the handler, read by any thread (the web server watches it from one
// of its own): a lock-free atomic is safe in both places.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onStop(int)
{
  requested = true;
}

} // namespace

void catchStopSignals()
{
  struct sigaction action
  {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested()
{
  return requested;
}

void requestStop()
{
  requested = true;
}

void pauseFor(double seconds)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(seconds));
  while (!requested) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
}

} // namespace atlasmind::client
