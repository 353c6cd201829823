// A bounded FIFO of samples shared by the transport threads that write into
// it and the one thread that reads from it.
#ifndef RTM_RINGBUFFER_H
#define RTM_RINGBUFFER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include <rtm/BufferBase.h>

namespace RTC {

// Storage grows with the samples actually held, up to length(): a large
// configured length costs nothing until samples arrive.
template <class DataType>
class RingBuffer : public BufferBase {
public:
  RingBuffer() = default;
  explicit RingBuffer(const BufferPolicy& policy) : m_policy(policy) {}

  ReturnCode init(const BufferPolicy& policy) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_policy = policy;
      if (m_policy.length == 0) m_policy.length = 1;
      m_samples.clear();
      m_interrupted = false;
    }
    m_notFull.notify_all();
    return BUFFER_OK;
  }

  ReturnCode reset() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_samples.clear();
    }
    m_notFull.notify_all();
    return BUFFER_OK;
  }

  void interrupt() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_interrupted = true;
    }
    m_notFull.notify_all();
    m_notEmpty.notify_all();
  }

  std::size_t length() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policy.length;
  }
  std::size_t readable() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size();
  }
  std::size_t writable() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_policy.length - m_samples.size();
  }
  bool empty() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.empty();
  }
  bool full() const override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples.size() >= m_policy.length;
  }

  // Appends a sample. When the buffer is full: overwrite drops the oldest
  // sample (BUFFER_OK), do_nothing refuses (BUFFER_FULL), block waits up to
  // write.timeout for room (TIMEOUT when none came).
  ReturnCode write(const DataType& value) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_samples.size() >= m_policy.length) {
      switch (m_policy.fullPolicy) {
        case BufferPolicy::OVERWRITE:
          m_samples.pop_front();
          break;
        case BufferPolicy::DO_NOTHING_WHEN_FULL:
          return BUFFER_FULL;
        case BufferPolicy::BLOCK_WHEN_FULL:
          if (m_interrupted) return PRECONDITION_NOT_MET;
          if (!m_notFull.wait_for(lock, toDuration(m_policy.writeTimeout), [this] {
                return m_interrupted || m_samples.size() < m_policy.length;
              })) {
            return TIMEOUT;
          }
          if (m_interrupted) return PRECONDITION_NOT_MET;
          break;
      }
    }
    m_samples.push_back(value);
    lock.unlock();
    m_notEmpty.notify_one();
    return BUFFER_OK;
  }

  // Moves the oldest sample into `value`. When the buffer is empty, readback
  // and do_nothing leave `value` as it is (BUFFER_EMPTY); block waits up to
  // read.timeout for a sample (TIMEOUT when none came).
  ReturnCode read(DataType& value) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_samples.empty()) {
      if (m_policy.emptyPolicy != BufferPolicy::BLOCK_WHEN_EMPTY) return BUFFER_EMPTY;
      if (m_interrupted) return PRECONDITION_NOT_MET;
      if (!m_notEmpty.wait_for(lock, toDuration(m_policy.readTimeout),
                               [this] { return m_interrupted || !m_samples.empty(); })) {
        return TIMEOUT;
      }
      if (m_samples.empty()) return PRECONDITION_NOT_MET;
    }
    value = m_samples.front();
    m_samples.pop_front();
    lock.unlock();
    m_notFull.notify_one();
    return BUFFER_OK;
  }

private:
  // Timeouts are checked to be finite and >= 0 where the policy is parsed;
  // the cap keeps the nanosecond count far from overflow.
  static std::chrono::nanoseconds toDuration(double seconds) {
    const double capped = seconds < 1e9 ? seconds : 1e9;
    return std::chrono::nanoseconds(static_cast<long long>(capped * 1e9));
  }

  mutable std::mutex m_mutex;
  std::condition_variable m_notFull;
  std::condition_variable m_notEmpty;
  std::deque<DataType> m_samples;
  BufferPolicy m_policy;
  bool m_interrupted = false;
};

}  // namespace RTC

#endif
