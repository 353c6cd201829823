// The ring buffer behind data input ports, and how its policy is read from
// connector properties.
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <coil/Properties.h>
#include <rtm/RingBuffer.h>

namespace {

using RTC::BufferBase;
using RTC::BufferPolicy;
using RTC::RingBuffer;

// The read side keeps the defaults of BufferPolicy, and the tests that drain a buffer built from
// this count on a read from an empty one returning at once. writeTimeout is in seconds and matters
// only under BLOCK_WHEN_FULL.
BufferPolicy policy(size_t length, BufferPolicy::FullPolicy full, double writeTimeout = 1.0)
{
  BufferPolicy p;
  p.length = length;
  p.fullPolicy = full;
  p.writeTimeout = writeTimeout;
  return p;
}

TEST(RingBuffer, DrainsInArrivalOrderAndCountsWhatIsUnread)
{
  // Four samples go through three slots: 4 fits only because reading 1 freed a slot, which leaves
  // 2, 3, 4. Under DO_NOTHING_WHEN_FULL a slot not given back would show as BUFFER_FULL rather
  // than as a silently lost sample.
  RingBuffer<int> buffer(policy(3, BufferPolicy::DO_NOTHING_WHEN_FULL));
  EXPECT_EQ(buffer.write(1), BufferBase::BUFFER_OK);
  EXPECT_EQ(buffer.write(2), BufferBase::BUFFER_OK);
  EXPECT_EQ(buffer.readable(), 2u);
  EXPECT_EQ(buffer.writable(), 1u);
  int v = 0;
  EXPECT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(buffer.write(3), BufferBase::BUFFER_OK);
  EXPECT_EQ(buffer.write(4), BufferBase::BUFFER_OK);
  EXPECT_TRUE(buffer.full());
  for (int expected : {2, 3, 4}) {
    ASSERT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
    EXPECT_EQ(v, expected);
  }
  // Empty under readback: the reader's variable keeps the last sample.
  EXPECT_EQ(buffer.read(v), BufferBase::BUFFER_EMPTY);
  EXPECT_EQ(v, 4);
  EXPECT_TRUE(buffer.empty());
}

TEST(RingBuffer, FullBufferFollowsTheWritePolicy)
{
  struct Case
  {
    BufferPolicy::FullPolicy full;
    BufferBase::ReturnCode thirdWrite;
    // Overwriting drops 1 to store 3, so 2 comes out first; the other two policies turn 3 away and
    // 1 is still the oldest.
    int oldestAfter; // what the first read then returns
  } cases[] = {
    {BufferPolicy::OVERWRITE, BufferBase::BUFFER_OK, 2},
    {BufferPolicy::DO_NOTHING_WHEN_FULL, BufferBase::BUFFER_FULL, 1},
    {BufferPolicy::BLOCK_WHEN_FULL, BufferBase::TIMEOUT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.full));
    // Nobody reads while the third write waits, so the blocking case must run out its 0.05 s; the
    // short timeout keeps the test quick.
    RingBuffer<int> buffer(policy(2, c.full, 0.05));
    ASSERT_EQ(buffer.write(1), BufferBase::BUFFER_OK);
    ASSERT_EQ(buffer.write(2), BufferBase::BUFFER_OK);
    EXPECT_EQ(buffer.write(3), c.thirdWrite);
    EXPECT_EQ(buffer.readable(), 2u);
    int v = 0;
    ASSERT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
    EXPECT_EQ(v, c.oldestAfter);
  }
}

// Whatever length a connector asks for, the limits bound what the buffer
// holds, per connector and for the port, in samples and bytes; beyond them
// the connector's full policy applies. A connector holding nothing may always
// store one sample, however large.
struct LimitCase
{
  const char* what;
  BufferPolicy::FullPolicy full;
  // Numbers start at 0, so the values left in the buffer tell which writes survived.
  std::vector<std::pair<const void*, size_t>> writes; // source, bytes; the value is the write's number
  // Results of earlier writes are not compared; one wrongly refused shows up as a gap in `held`.
  BufferBase::ReturnCode last;                        // result of the last write
  std::vector<int> held;                              // values then read, in order
};

// Two connectors, told apart by their addresses.
const int connectorA = 0, connectorB = 0;
// Both variables hold 0, but distinct objects have distinct addresses, and the address is all that
// the writes pass on.
const void* const a = &connectorA;
const void* const b = &connectorB;

// The numbers go with the limits set in the test below: 4 samples and 100 bytes per connector, 6
// samples and 150 bytes for the port. In "port bytes", 70 + 70 + 20 = 160 passes 150 while b alone
// has 90, so the port's oldest, write 0, goes. In "own limit", write 5 would be a's fifth sample
// but only the port's sixth, so a loses write 1 and b's older write 0 stays.
const LimitCase limitCases[] = {
  {"connector samples, overwrite",
   BufferPolicy::OVERWRITE,
   {{a, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}},
   BufferBase::BUFFER_OK,
   {2, 3, 4, 5}},
  {"connector samples, do_nothing",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}},
   BufferBase::BUFFER_FULL,
   {0, 1, 2, 3}},
  {"connector samples, block",
   BufferPolicy::BLOCK_WHEN_FULL,
   {{a, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}},
   BufferBase::TIMEOUT,
   {0, 1, 2, 3}},
  {"connector bytes, overwrite", BufferPolicy::OVERWRITE, {{a, 40}, {a, 40}, {a, 40}}, BufferBase::BUFFER_OK, {1, 2}},
  {"connector bytes, do_nothing",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 40}, {a, 40}, {a, 40}},
   BufferBase::BUFFER_FULL,
   {0, 1}},
  {"one sample over every byte limit into an empty buffer",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 1000}},
   BufferBase::BUFFER_OK,
   {0}},
  {"and then nothing more from it",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 1000}, {a, 1}},
   BufferBase::BUFFER_FULL,
   {0}},
  {"another connector has room of its own",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 1}, {a, 1}, {a, 1}, {a, 1}, {b, 1}},
   BufferBase::BUFFER_OK,
   {0, 1, 2, 3, 4}},
  {"port samples, do_nothing",
   BufferPolicy::DO_NOTHING_WHEN_FULL,
   {{a, 1}, {a, 1}, {a, 1}, {b, 1}, {b, 1}, {b, 1}, {b, 1}},
   BufferBase::BUFFER_FULL,
   {0, 1, 2, 3, 4, 5}},
  {"port bytes, overwrite drops the oldest of all",
   BufferPolicy::OVERWRITE,
   {{a, 70}, {b, 70}, {b, 20}},
   BufferBase::BUFFER_OK,
   {1, 2}},
  {"own limit, overwrite drops the connector's own oldest",
   BufferPolicy::OVERWRITE,
   {{b, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}, {a, 1}},
   BufferBase::BUFFER_OK,
   {0, 2, 3, 4, 5}},
};

TEST(RingBuffer, LimitsBoundWhatAnyLengthHoldsAndTheFullPolicyApplies)
{
  // One connector reaches its own limits before the port's, yet two together can pass the port's
  // (4 + 4 > 6, 100 + 100 > 150), so each limit can be hit by itself.
  RTC::BufferLimits limits;
  limits.connectorSamples = 4;
  limits.connectorBytes = 100;
  limits.portSamples = 6;
  limits.portBytes = 150;
  for (const LimitCase& c : limitCases) {
    SCOPED_TRACE(c.what);
    // With a length of 10^8 the length itself is never what stops a write.
    RingBuffer<int> buffer(policy(100000000, c.full, 0.05), limits);
    BufferBase::ReturnCode last = BufferBase::BUFFER_OK;
    for (size_t i = 0; i < c.writes.size(); ++i)
      last = buffer.write(static_cast<int>(i), c.writes[i].second, c.writes[i].first);
    EXPECT_EQ(last, c.last);
    std::vector<int> held;
    // Ends at the first read that is not BUFFER_OK, which needs an empty policy that does not
    // block.
    for (int v = -1; buffer.read(v) == BufferBase::BUFFER_OK;) held.push_back(v);
    EXPECT_EQ(held, c.held);
    // Dropped and read samples must both give their bytes back; a remainder would shrink the room
    // for later writes.
    EXPECT_EQ(buffer.bytes(), 0u);
  }
}

// The default limits hold far more than an ordinary connector asks for (8,
// or some hundreds) but bound one that asks for 10^8.
TEST(RingBuffer, DefaultLimitsBoundAHugeLength)
{
  RingBuffer<int> buffer(policy(100000000, BufferPolicy::DO_NOTHING_WHEN_FULL));
  const int source = 0;
  size_t stored = 0;
  while (buffer.write(1, 16, &source) == BufferBase::BUFFER_OK && stored < 1000000) ++stored;
  // Holds only while 16-byte samples reach the connector's sample limit before any byte limit or
  // the port's sample limit; keep that in mind when changing the defaults.
  EXPECT_EQ(stored, RTC::BufferLimits().connectorSamples);
  EXPECT_GE(stored, 10000u);
  // The byte count has to be cleared along with the samples, since it decides whether later writes
  // fit.
  buffer.reset();
  EXPECT_EQ(buffer.readable(), 0u);
  EXPECT_EQ(buffer.bytes(), 0u);
}

// Waits until `waiting` says a thread is in its wait; fails after a deadline
// far beyond any scheduling delay.
template <class F>
void waitUntilWaiting(F&& waiting)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waiting() == 0) {
    // A failed ASSERT returns from this function only, which is why it returns void; the calling
    // test carries on.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the call never began to wait";
    std::this_thread::yield();
  }
}

TEST(RingBuffer, BlockedWriterProceedsWhenTheReaderMakesRoom)
{
  // The 30 s timeout is longer than the 20 s deadline of waitUntilWaiting, so the writer cannot
  // time out before the test has seen it wait.
  RingBuffer<int> buffer(policy(1, BufferPolicy::BLOCK_WHEN_FULL, 30.0));
  ASSERT_EQ(buffer.write(1), BufferBase::BUFFER_OK);
  // Starts as a value the test does not expect, so that BUFFER_OK can only come from the write.
  BufferBase::ReturnCode result = BufferBase::BUFFER_ERROR;
  std::thread writer([&] { result = buffer.write(2); });
  // Without this the read could come first, and the write would find room and never block.
  waitUntilWaiting([&] { return buffer.waitingWriters(); });
  int v = 0;
  ASSERT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
  // `result` is a plain variable set by the other thread; the join is what makes reading it
  // defined.
  writer.join();
  EXPECT_EQ(result, BufferBase::BUFFER_OK);
  ASSERT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
  EXPECT_EQ(v, 2);
}

TEST(RingBuffer, InterruptReleasesABlockedWriterAndInitStartsAfresh)
{
  RingBuffer<int> buffer(policy(1, BufferPolicy::BLOCK_WHEN_FULL, 30.0));
  ASSERT_EQ(buffer.write(1), BufferBase::BUFFER_OK);
  BufferBase::ReturnCode result = BufferBase::BUFFER_OK;
  std::thread writer([&] { result = buffer.write(2); });
  waitUntilWaiting([&] { return buffer.waitingWriters(); });
  // Nothing is read here, so the slot stays taken and only the interrupt can end the wait before
  // its timeout.
  buffer.interrupt();
  writer.join();
  EXPECT_EQ(result, BufferBase::PRECONDITION_NOT_MET);

  // The unread 1 must be gone and the new length in force. The writer has been joined, so no other
  // thread is using the buffer.
  buffer.init(policy(4, BufferPolicy::OVERWRITE));
  EXPECT_EQ(buffer.readable(), 0u);
  EXPECT_EQ(buffer.length(), 4u);
}

TEST(RingBuffer, BlockingReadWaitsForASample)
{
  BufferPolicy p;
  p.emptyPolicy = BufferPolicy::BLOCK_WHEN_EMPTY;
  p.readTimeout = 30.0;
  RingBuffer<int> buffer(p);
  // The roles are swapped: the main thread blocks in read, and the writer holds its sample back
  // until that wait is visible.
  std::thread writer([&] {
    waitUntilWaiting([&] { return buffer.waitingReaders(); });
    buffer.write(7);
  });
  int v = 0;
  EXPECT_EQ(buffer.read(v), BufferBase::BUFFER_OK);
  EXPECT_EQ(v, 7);
  writer.join();

  // The 7 has been taken, so the buffer is empty; a blocking read with no time to wait reports
  // TIMEOUT, not BUFFER_EMPTY.
  p.readTimeout = 0.0;
  buffer.init(p);
  EXPECT_EQ(buffer.read(v), BufferBase::TIMEOUT);
}

TEST(BufferPolicy, ReadsConnectorPropertiesAndFallsBackOnNonsense)
{
  coil::Properties given;
  given.setProperty("length", "16");
  // Capitals and surrounding blanks are accepted in policy names.
  given.setProperty("write.full_policy", " Block ");
  given.setProperty("write.timeout", "0.25");
  given.setProperty("read.empty_policy", "do_nothing");
  given.setProperty("read.timeout", "2");
  BufferPolicy p = BufferPolicy::fromProperties(given);
  EXPECT_EQ(p.length, 16u);
  EXPECT_EQ(p.fullPolicy, BufferPolicy::BLOCK_WHEN_FULL);
  EXPECT_DOUBLE_EQ(p.writeTimeout, 0.25);
  EXPECT_EQ(p.emptyPolicy, BufferPolicy::DO_NOTHING_WHEN_EMPTY);
  EXPECT_DOUBLE_EQ(p.readTimeout, 2.0);

  for (const char* length : {"0", "-3", "8x", "", "99999999999999999999999"}) {
    // "nan" and "inf" are valid spellings of a double, so a successful conversion is not enough:
    // the value must also be finite and not negative.
    for (const char* timeout : {"-1", "nan", "inf", "soon"}) {
      coil::Properties bad;
      bad.setProperty("length", length);
      bad.setProperty("write.full_policy", "drop_everything");
      bad.setProperty("write.timeout", timeout);
      const BufferPolicy d = BufferPolicy::fromProperties(bad);
      EXPECT_EQ(d.length, 8u) << length;
      EXPECT_EQ(d.fullPolicy, BufferPolicy::OVERWRITE);
      EXPECT_DOUBLE_EQ(d.writeTimeout, 1.0) << timeout;
      // This key was never set, so it checks the default for a missing property rather than for a
      // bad one.
      EXPECT_EQ(d.emptyPolicy, BufferPolicy::READBACK);
    }
  }
}

} // namespace
