// The buffer between a data input port's transport and its reader: the part
// that does not depend on the element type.
#ifndef RTM_BUFFERBASE_H
#define RTM_BUFFERBASE_H

#include <cstddef>

namespace coil {
class Properties;
}

namespace RTC {

// What a connector asks of the buffer, read from its "buffer.*" properties:
//   length             number of samples held (a positive integer), default 8
//   write.full_policy  overwrite | do_nothing | block, default overwrite
//   write.timeout      seconds a blocked write waits (>= 0), default 1.0
//   read.empty_policy  readback | do_nothing | block, default readback
//   read.timeout       seconds a blocked read waits (>= 0), default 1.0
// Values that are missing or cannot be understood take the default.
struct BufferPolicy
{
  enum FullPolicy { OVERWRITE, DO_NOTHING_WHEN_FULL, BLOCK_WHEN_FULL };
  enum EmptyPolicy { READBACK, DO_NOTHING_WHEN_EMPTY, BLOCK_WHEN_EMPTY };

  std::size_t length = 8;
  FullPolicy fullPolicy = OVERWRITE;
  double writeTimeout = 1.0;
  EmptyPolicy emptyPolicy = READBACK;
  double readTimeout = 1.0;

  // `buffer` is the "buffer" node of the connector's properties (keys
  // relative to it: "length", "write.full_policy", ...).
  static BufferPolicy fromProperties(const coil::Properties& buffer);
};

// Hands the allocator's free memory back to the system, after a buffer let go
// of many samples.
void releaseFreeMemory();

class BufferBase
{
public:
  // The names are the middleware's buffer result names; PRECONDITION_NOT_MET
  // repeats an RTC::ReturnCode_t enumerator on purpose, which clang's -Wshadow
  // reports for every file that sees both.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum ReturnCode { BUFFER_OK, BUFFER_ERROR, BUFFER_FULL, BUFFER_EMPTY, NOT_SUPPORTED, TIMEOUT, PRECONDITION_NOT_MET };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  virtual ~BufferBase();

  // Applies a new policy and discards every sample held.
  virtual ReturnCode init(const BufferPolicy& policy) = 0;
  // Discards every sample held.
  virtual ReturnCode reset() = 0;
  // Wakes every blocked reader and writer and makes later blocking calls
  // fail at once instead of waiting (used when the port shuts down), until
  // the next init().
  virtual void interrupt() = 0;

  virtual std::size_t length() const = 0;
  // Number of unread samples.
  virtual std::size_t readable() const = 0;
  // Number of samples that can be written before the buffer is full.
  virtual std::size_t writable() const = 0;
  virtual bool empty() const = 0;
  virtual bool full() const = 0;
};

} // namespace RTC

#endif
