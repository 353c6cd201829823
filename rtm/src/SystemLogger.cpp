#include <rtm/SystemLogger.h>

#include <atomic>
#include <unistd.h>

namespace RTC {
namespace Logger {
namespace {
std::atomic<bool> g_enabled{true};
}

void problem(const std::string& message)
{
  if (!g_enabled.load()) return;
  const std::string line = "rtm: " + message + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void setEnabled(bool enabled)
{
  g_enabled.store(enabled);
}
} // namespace Logger

const char* toString(int return_code)
{
  static const char* const names[] = {"RTC_OK",      "RTC_ERROR",        "BAD_PARAMETER",
                                      "UNSUPPORTED", "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
  if (return_code < 0 || return_code > 5) return "unknown return code";
  return names[return_code];
}
} // namespace RTC
