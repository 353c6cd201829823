#include "DescriptorLimits.h"
#include "PeerConnectionLimit.h"

#include <rtm/SystemLogger.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RTC {
unsigned long raiseDescriptorLimit()
{
  struct rlimit limit
  {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<unsigned long>(limit.rlim_cur);
}

namespace {
std::mutex g_refusalMutex;
int g_reserve = -1; // guarded by g_refusalMutex
long g_refused = 0;
std::chrono::steady_clock::time_point g_lastReport;

int openReserve()
{
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

using AcceptFunction = int (*)(int, sockaddr*, socklen_t*);

AcceptFunction nextAccept()
{
  static const AcceptFunction next = reinterpret_cast<AcceptFunction>(::dlsym(RTLD_NEXT, "accept"));
  return next;
}
} // namespace

void reserveDescriptorForRefusals()
{
  std::lock_guard<std::mutex> lock(g_refusalMutex);
  if (g_reserve < 0) g_reserve = openReserve();
}

// Out of descriptors, accept() fails and leaves the connection waiting; the
// ORB's accept loop finds its listening socket readable again at once and
// turns at full speed for as long as the limit holds, while new clients
// hang. Instead the waiting connection is taken with the reserved
// descriptor and closed at once: the client learns that it cannot be
// served, the loop waits for the next one, and the calls on the connections
// already open go on.
static void refuseWaitingConnection(int listening)
{
  std::lock_guard<std::mutex> lock(g_refusalMutex);
  struct pollfd waiting
  {
    listening, POLLIN, 0
  };
  if (::poll(&waiting, 1, 0) != 1 || (waiting.revents & POLLIN) == 0) return;
  if (g_reserve >= 0) {
    ::close(g_reserve);
    g_reserve = -1;
  }
  AcceptFunction next = nextAccept();
  const int taken = next != nullptr ? next(listening, nullptr, nullptr) : -1;
  if (taken >= 0) {
    ::close(taken);
    ++g_refused;
  }
  g_reserve = openReserve();
  const auto now = std::chrono::steady_clock::now();
  if (g_refused > 0 &&
      (g_lastReport == std::chrono::steady_clock::time_point() || now - g_lastReport >= std::chrono::seconds(10))) {
    struct rlimit limit
    {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    Logger::problem("out of file descriptors (limit " + std::to_string(static_cast<unsigned long>(limit.rlim_cur)) +
                    "): " + std::to_string(g_refused) +
                    " new connection(s) closed at once so far; idle connections are closed after a while");
    g_lastReport = now;
  }
}
} // namespace RTC

// The ORB's accept, with the bound per peer address, and the refusal above
// when the descriptors ran out. The
// sanitizers' own accept comes first where they are built in, so that they
// still see every accepted socket.
extern "C" int __interceptor_accept(int, sockaddr*, socklen_t*) __attribute__((weak));

extern "C" int accept(int listening, sockaddr* address, socklen_t* length)
{
  RTC::AcceptFunction next = __interceptor_accept != nullptr ? &__interceptor_accept : RTC::nextAccept();
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int accepted = next(listening, address, length);
  if (accepted >= 0) {
    if (RTC::admitConnection(accepted)) return accepted;
    // Over its peer's bound: closed before the ORB sees it, as an accept
    // of a connection the peer gave up.
    ::close(accepted);
    errno = ECONNABORTED;
    return -1;
  }
  if (errno != EMFILE && errno != ENFILE) return accepted;
  const int saved = errno;
  RTC::refuseWaitingConnection(listening);
  errno = saved;
  return -1;
}
