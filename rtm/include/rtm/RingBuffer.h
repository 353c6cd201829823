// A bounded FIFO of samples shared by the transport threads that write into
// it and the one thread that reads from it.
#ifndef RTM_RINGBUFFER_H
#define RTM_RINGBUFFER_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <rtm/BufferBase.h>

namespace RTC {

// What one port's buffer may hold whatever its connectors ask: samples and
// bytes per connector and for the port. A sample's bytes are its encoded size
// plus the size of its decoded value. Beyond a limit the buffer is full and
// the connector's full policy applies; a connector holding nothing may always
// store one sample, so that a single large sample still passes.
struct BufferLimits
{
  std::size_t connectorSamples = 65536;
  std::size_t connectorBytes = std::size_t{128} << 20;
  std::size_t portSamples = 262144;
  std::size_t portBytes = std::size_t{256} << 20;
};

// Storage grows with the samples actually held, up to length() and the
// limits: a large configured length costs nothing until samples arrive.
template <class DataType>
class RingBuffer : public BufferBase
{
public:
  RingBuffer() = default;
  explicit RingBuffer(const BufferPolicy& policy) : m_policy(policy) {}
  RingBuffer(const BufferPolicy& policy, const BufferLimits& limits) : m_policy(policy), m_limits(limits) {}

  ReturnCode init(const BufferPolicy& policy) override
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_policy = policy;
      if (m_policy.length == 0) m_policy.length = 1;
      clearLocked();
      m_interrupted = false;
    }
    m_notFull.notify_all();
    return BUFFER_OK;
  }

  ReturnCode reset() override
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      clearLocked();
    }
    m_notFull.notify_all();
    return BUFFER_OK;
  }

  void interrupt() override
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_interrupted = true;
    }
    m_notFull.notify_all();
    m_notEmpty.notify_all();
  }

  std::size_t length() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policy.length;
  }
  std::size_t readable() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size();
  }
  std::size_t writable() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::size_t most = std::min(m_policy.length, m_limits.portSamples);
    return m_samples.size() < most ? most - m_samples.size() : 0;
  }
  bool empty() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.empty();
  }
  bool full() const override
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size() >= std::min(m_policy.length, m_limits.portSamples);
  }
  // Bytes held, as the limits count them.
  std::size_t bytes() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  // Writers waiting for room and readers waiting for a sample, now: lets a
  // caller (a test, a shutdown) see that a blocking call is in its wait.
  std::size_t waitingWriters() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingWriters;
  }
  std::size_t waitingReaders() const
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waitingReaders;
  }

  // Appends a sample of `bytes` bytes from `source` (the connector). When the
  // buffer is full for it: overwrite drops the oldest samples until it fits
  // (BUFFER_OK), do_nothing refuses (BUFFER_FULL), block waits up to
  // write.timeout for room (TIMEOUT when none came).
  ReturnCode write(const DataType& value, std::size_t bytes = sizeof(DataType), const void* source = nullptr)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!fitsLocked(bytes, source)) {
      switch (m_policy.fullPolicy) {
      case BufferPolicy::OVERWRITE:
        while (!fitsLocked(bytes, source)) dropOldestLocked(bytes, source);
        break;
      case BufferPolicy::DO_NOTHING_WHEN_FULL: return BUFFER_FULL;
      case BufferPolicy::BLOCK_WHEN_FULL:
        if (m_interrupted) return PRECONDITION_NOT_MET;
        ++m_waitingWriters;
        const bool room = m_notFull.wait_for(lock, toDuration(m_policy.writeTimeout),
                                             [&] { return m_interrupted || fitsLocked(bytes, source); });
        --m_waitingWriters;
        if (!room) return TIMEOUT;
        if (m_interrupted) return PRECONDITION_NOT_MET;
        break;
      }
    }
    m_samples.push_back(Entry{value, bytes, source});
    m_bytes += bytes;
    Usage& usage = m_usage[source];
    ++usage.samples;
    usage.bytes += bytes;
    lock.unlock();
    m_notEmpty.notify_one();
    return BUFFER_OK;
  }

  // Moves the oldest sample into `value`. When the buffer is empty, readback
  // and do_nothing leave `value` as it is (BUFFER_EMPTY); block waits up to
  // read.timeout for a sample (TIMEOUT when none came).
  ReturnCode read(DataType& value)
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_samples.empty()) {
      if (m_policy.emptyPolicy != BufferPolicy::BLOCK_WHEN_EMPTY) return BUFFER_EMPTY;
      if (m_interrupted) return PRECONDITION_NOT_MET;
      ++m_waitingReaders;
      const bool arrived = m_notEmpty.wait_for(lock, toDuration(m_policy.readTimeout),
                                               [this] { return m_interrupted || !m_samples.empty(); });
      --m_waitingReaders;
      if (!arrived) return TIMEOUT;
      if (m_samples.empty()) return PRECONDITION_NOT_MET;
    }
    value = std::move(m_samples.front().value);
    popFrontLocked();
    lock.unlock();
    m_notFull.notify_all();
    return BUFFER_OK;
  }

private:
  struct Entry
  {
    DataType value;
    std::size_t bytes;
    const void* source;
  };
  struct Usage
  {
    std::size_t samples = 0;
    std::size_t bytes = 0;
  };

  bool fitsLocked(std::size_t bytes, const void* source) const
  {
    if (m_samples.size() >= std::min(m_policy.length, m_limits.portSamples)) return false;
    if (!m_samples.empty() && m_bytes + bytes > m_limits.portBytes) return false;
    const auto found = m_usage.find(source);
    if (found == m_usage.end()) return true;
    const Usage& usage = found->second;
    return usage.samples < m_limits.connectorSamples && usage.bytes + bytes <= m_limits.connectorBytes;
  }

  // Makes room for `source`: its own oldest sample when its own limit is
  // what it meets, the oldest of all otherwise.
  void dropOldestLocked(std::size_t bytes, const void* source)
  {
    const auto found = m_usage.find(source);
    const bool ownLimit = found != m_usage.end() && (found->second.samples >= m_limits.connectorSamples ||
                                                     found->second.bytes + bytes > m_limits.connectorBytes);
    if (ownLimit && m_samples.front().source != source) {
      for (auto it = m_samples.begin(); it != m_samples.end(); ++it) {
        if (it->source != source) continue;
        account(*it);
        m_samples.erase(it);
        return;
      }
    }
    popFrontLocked();
  }

  void popFrontLocked()
  {
    account(m_samples.front());
    m_samples.pop_front();
    if (m_samples.empty()) clearLocked();
  }

  void account(const Entry& entry)
  {
    m_bytes -= entry.bytes;
    const auto found = m_usage.find(entry.source);
    if (found == m_usage.end()) return;
    found->second.bytes -= entry.bytes;
    if (--found->second.samples == 0) m_usage.erase(found);
  }

  // Also gives the storage back: a deque keeps its blocks otherwise, and
  // the allocator its pages.
  void clearLocked()
  {
    const bool large = m_bytes >= (std::size_t{1} << 20) || m_samples.size() >= 4096;
    std::deque<Entry>().swap(m_samples);
    m_usage.clear();
    m_bytes = 0;
    if (large) releaseFreeMemory();
  }

  // Timeouts are checked to be finite and >= 0 where the policy is parsed;
  // the cap keeps the nanosecond count far from overflow.
  static std::chrono::nanoseconds toDuration(double seconds)
  {
    const double capped = seconds < 1e9 ? seconds : 1e9;
    return std::chrono::nanoseconds(static_cast<long long>(capped * 1e9));
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_notFull;
  std::condition_variable m_notEmpty;
  std::deque<Entry> m_samples;
  std::unordered_map<const void*, Usage> m_usage;
  std::size_t m_bytes = 0;
  BufferPolicy m_policy;
  BufferLimits m_limits;
  bool m_interrupted = false;
  std::size_t m_waitingWriters = 0;
  std::size_t m_waitingReaders = 0;
};

} // namespace RTC

#endif
