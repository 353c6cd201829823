#include "client/StopSignals.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

namespace atlasmind::client {

namespace {

volatile std::sig_atomic_t requested = 0;

void onStop(int)
{
  requested = 1;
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
  return requested != 0;
}

void requestStop()
{
  requested = 1;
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
