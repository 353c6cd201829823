/*
 * Queues every write as a command for one background thread, which applies them to the database in
 * batches. Callers fill queue_ under mutex_ and return at once unless the queue is full; flush and
 * prune also wait on a promise in their command. changed_ serves both sides: it wakes the writer
 * for new work and callers for free room. The writer releases the lock while it applies a batch,
 * and leaves an error in failure_ for the next flush to throw.
 */
#include "HistoryStore.h"

#include "HistoryReaders.h"
#include "HistoryWriter.h"
#include "SiteError.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace atlasmind::site {

namespace {

std::int64_t wallSeconds()
{
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

HistoryStore::HistoryStore(const std::string& path, const HistoryOptions& options) : path_(path), options_(options)
{
  if (path.empty()) throw UsageError("the history file's name is empty");
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ec;
  // A bare file name has no parent folder, so nothing is created for it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (ec) throw Error("cannot create the folder of " + path + ": " + ec.message());
  writer_ = std::make_unique<HistoryWriter>(path);
  readers_ = std::make_unique<HistoryReaders>(path);
  // Started last, because the loop uses the writer and the options as soon as it runs.
  thread_ = std::thread([this] { writerLoop(); });
}

HistoryStore::~HistoryStore()
{
  {
    // The flag is set under the lock so that the writer cannot miss it between testing its
    // condition and going to sleep. The join then lasts until the queue is written.
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HistoryStore::enqueue(HistoryCommand command, bool wait)
{
  std::future<void> done;
  if (wait) {
    command.done = std::make_shared<std::promise<void>>();
    // The future is taken before the command is moved into the queue, after which the writer may
    // fulfil it at any time.
    done = command.done->get_future();
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full queue slows the caller instead of dropping the write; closing ends the wait.
    changed_.wait(lock, [&] { return queue_.size() < options_.queueLimit || closing_; });
    queue_.push_back(std::move(command));
  }
  changed_.notify_all();
  if (wait) done.get();
}

void HistoryStore::beginSegment(const std::string& identity, double t)
{
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Segment;
  c.text = identity;
  c.t = t;
  enqueue(std::move(c), false);
}

void HistoryStore::record(double t, std::vector<AreaPopulation> populations)
{
  // NaN and infinity have no second to belong to, and converting them to an integer would be
  // undefined.
  if (!std::isfinite(t)) return;
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Sample;
  c.t = t;
  c.populations = std::move(populations);
  enqueue(std::move(c), false);
}

void HistoryStore::recordBlock(long area, std::int64_t from, std::vector<int> populations)
{
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Block;
  c.area = area;
  c.from = from;
  c.block = std::move(populations);
  enqueue(std::move(c), false);
}

void HistoryStore::recordEvent(double t, const std::string& kind, const std::string& value)
{
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Event;
  c.t = t;
  c.text = kind;
  c.value = value;
  enqueue(std::move(c), false);
}

void HistoryStore::recordPositions(double t, std::vector<Point> persons)
{
  if (!std::isfinite(t)) return;
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Positions;
  c.t = t;
  c.persons = std::move(persons);
  enqueue(std::move(c), false);
}

void HistoryStore::recordCrossing(double t, long from, long to)
{
  if (!std::isfinite(t)) return;
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Crossing;
  c.t = t;
  c.area = from;
  c.to = to;
  enqueue(std::move(c), false);
}

void HistoryStore::recordStay(double t, long area, double seconds, double bound)
{
  // The bound may be infinite, which marks the last bucket; only NaN is refused.
  if (!std::isfinite(t) || !std::isfinite(seconds) || std::isnan(bound)) return;
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Stay;
  c.t = t;
  c.area = area;
  c.seconds = seconds;
  c.bound = bound;
  enqueue(std::move(c), false);
}

void HistoryStore::flush()
{
  enqueue(HistoryCommand{}, true);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_.empty()) {
    // Taking the message clears it, so a failure is thrown by one flush only and a later one can
    // be stored.
    const std::string failure = std::move(failure_);
    failure_.clear();
    throw Error(failure);
  }
}

// A failure of the pass is not thrown here; it waits for the next flush.
void HistoryStore::prune(std::int64_t now)
{
  HistoryCommand c;
  c.kind = HistoryCommand::Kind::Prune;
  c.from = now;
  enqueue(std::move(c), true);
}

// Applies one batch: the writes in one transaction, a prune on its own.
void HistoryStore::apply(std::vector<HistoryCommand>& batch)
{
  using Kind = HistoryCommand::Kind;
  std::size_t i = 0;
  while (i < batch.size()) {
    try {
      if (batch[i].kind == Kind::Prune) {
        // The callback writes what was queued meanwhile, so callers waiting for room are not held
        // up for the whole pass whenever it is called.
        writer_->prune(batch[i].from, options_, [this] {
          std::unique_lock<std::mutex> lock(mutex_);
          drain(lock);
        });
        ++i;
        continue;
      }
      writer_->begin();
      try {
        // Neighbouring writes share a transaction and a prune splits them: sample, sample, prune,
        // event makes one transaction of two samples, the pass, then one for the event.
        for (; i < batch.size() && batch[i].kind != Kind::Prune; ++i) {
          const HistoryCommand& c = batch[i];
          switch (c.kind) {
          case Kind::Segment: writer_->beginSegment(c.text, c.t); break;
          // Rounds down before converting: 12.9 becomes 12, and -0.5 becomes -1 where a plain cast
          // would give 0.
          case Kind::Sample: writer_->record(static_cast<std::int64_t>(std::floor(c.t)), c.populations); break;
          case Kind::Block: writer_->recordBlock(c.area, c.from, c.block); break;
          case Kind::Event: writer_->recordEvent(c.t, c.text, c.value); break;
          case Kind::Positions: writer_->recordPositions(c.t, c.persons); break;
          case Kind::Crossing: writer_->recordCrossing(c.t, c.area, c.to); break;
          case Kind::Stay: writer_->recordStay(c.t, c.area, c.seconds, c.bound); break;
          case Kind::Prune:
          case Kind::Barrier: break;
          }
        }
        writer_->commit();
      } catch (...) {
        writer_->rollback();
        throw;
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure_.empty()) failure_ = e.what();
      if (i < batch.size() && batch[i].kind == Kind::Prune) ++i;
    }
  }
  // Waiting callers are released after the whole batch, and a caught failure is not passed through
  // the promise.
  for (HistoryCommand& c : batch)
    if (c.done) c.done->set_value();
}

// Takes what is queued and writes it; called with the lock held, returns with it held.
void HistoryStore::drain(std::unique_lock<std::mutex>& lock)
{
  if (queue_.empty()) return;
  std::vector<HistoryCommand> batch;
  batch.swap(queue_);
  // The lock must be free here: apply takes it to store a failure, and callers can go on queueing
  // during slow disk writes. The swap has emptied the queue, so those waiting for room are woken
  // first.
  lock.unlock();
  changed_.notify_all();
  apply(batch);
  lock.lock();
}

void HistoryStore::writerLoop()
{
  using Clock = std::chrono::steady_clock;
  auto nextPrune = Clock::now() + std::chrono::seconds(std::max<std::int64_t>(options_.pruneEvery, 1));
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const auto ready = [&] { return closing_ || !queue_.empty(); };
    if (options_.pruneEvery > 0)
      changed_.wait_until(lock, nextPrune, ready);
    else
      changed_.wait(lock, ready);
    // The queue is looked at before closing_, so everything queued is written before the thread
    // ends.
    if (!queue_.empty()) {
      drain(lock);
      continue;
    }
    if (closing_) return;
    // Reached with an empty queue only, so writes go ahead of a pass that is due.
    if (options_.pruneEvery > 0 && Clock::now() >= nextPrune) {
      std::vector<HistoryCommand> batch(1);
      batch[0].kind = HistoryCommand::Kind::Prune;
      // Ages are judged by wall time because samples carry Unix seconds, while the steady clock
      // sets the interval and ignores clock changes.
      batch[0].from = wallSeconds();
      lock.unlock();
      apply(batch);
      lock.lock();
      // Counted from the end of the pass, so a long one is not followed by another at once.
      nextPrune = Clock::now() + std::chrono::seconds(options_.pruneEvery);
    }
  }
}

std::uint64_t HistoryStore::sizeOnDisk() const
{
  std::uint64_t total = 0;
  for (const std::string& f : {path_, path_ + "-wal"}) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(f, ec);
    // A file that cannot be measured adds nothing; SQLite normally removes the log when the last
    // connection closes.
    if (!ec) total += size;
  }
  return total;
}

} // namespace atlasmind::site
