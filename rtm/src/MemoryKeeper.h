// Gives the process's freed heap back to the system after a burst.
//
// Connections come and go by the thousand when short-lived tools call the
// component; each leaves its buffers freed in the middle of a malloc arena,
// where glibc keeps them resident. The process's resident memory then grew
// with every burst (10 MB to 58 MB over 16000 clients, while the heap in
// use came back to 1 MB). A thread of the host looks every two seconds at
// how much of the resident memory is heap no longer in use and, once that
// grew by more than a MiB, trims the arenas.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace RTC {
class MemoryKeeper
{
public:
  MemoryKeeper();
  ~MemoryKeeper();
  MemoryKeeper(const MemoryKeeper&) = delete;
  MemoryKeeper& operator=(const MemoryKeeper&) = delete;

  // Resident bytes the heap keeps but does not use: resident memory less
  // the heap in use. Other resident memory (code, stacks) counts too, so
  // only its growth is looked at.
  static std::size_t keptBytes();

private:
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};
} // namespace RTC
