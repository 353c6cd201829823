#include "MemoryKeeper.h"

#include <chrono>
#include <fstream>

#include <malloc.h>
#include <unistd.h>

namespace RTC {
namespace {
constexpr std::size_t kGrowthBeforeTrim = 1u << 20;
constexpr auto kPeriod = std::chrono::seconds(2);

std::size_t residentBytes()
{
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace

std::size_t MemoryKeeper::keptBytes()
{
  const struct mallinfo2 heap = ::mallinfo2();
  const std::size_t used = heap.uordblks + heap.hblkhd;
  const std::size_t resident = residentBytes();
  return resident > used ? resident - used : 0;
}

MemoryKeeper::MemoryKeeper() : m_thread(&MemoryKeeper::run, this) {}

MemoryKeeper::~MemoryKeeper()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void MemoryKeeper::run()
{
  std::size_t least = keptBytes();
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_wake.wait_for(lock, kPeriod, [this] { return m_stop; })) {
    const std::size_t kept = keptBytes();
    if (kept < least) least = kept;
    if (kept - least < kGrowthBeforeTrim) continue;
    ::malloc_trim(0);
    // What a trim cannot give back (stacks and code touched since) is
    // the new floor, so that it is not trimmed for again and again.
    least = keptBytes();
  }
}
} // namespace RTC
