// What a site did over time, in one SQLite file: each area's population per
// second, the component's load outcomes and state changes, and (optionally)
// the persons' positions. One writer thread owns the writes; any thread may
// query, on connections of its own, and WAL keeps readers from waiting on the
// writer or on pruning.
//
// Areas are known by their id within a segment: a span of time over which the
// site kept one identity (the caller's digest of its map and areas). A changed
// site starts a new segment, a restart with the same site carries on the last.
// Raw seconds are kept `keepRaw`, per-minute aggregates (min, mean, max)
// `keepAggregates`; a background pass deletes what is older.
#pragma once

#include "MinuteRuns.h"
#include "Render.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace atlasmind::site {

class HistoryWriter;
class HistoryReaders;
struct HistoryCommand;

struct HistoryOptions
{
  std::int64_t keepRaw = 30 * 86400;         // seconds of raw samples and positions
  std::int64_t keepAggregates = 365 * 86400; // seconds of minute aggregates and events
  std::int64_t pruneEvery = 60;              // seconds between background pruning passes; 0: only prune()
  std::size_t queueLimit = 4096;             // queued writes before record() waits for the writer
};

struct AreaPopulation
{
  long area = 0;
  long population = 0;
};

// One point of a series: a raw second (min = max = mean, samples 1) or a
// bucket of `step` seconds starting at t.
struct HistoryPoint
{
  std::int64_t t = 0;
  long min = 0;
  double mean = 0;
  long max = 0;
  long samples = 0;
};

struct HistorySeries
{
  long area = 0;
  std::int64_t segment = 0;
  std::string site; // the segment's site identity
  std::vector<HistoryPoint> points;
};

struct HistoryQuery
{
  std::vector<long> areas; // empty: every area
  std::int64_t from = 0;   // Unix seconds, inclusive
  std::int64_t to = 0;     // Unix seconds, exclusive
  // 1: raw seconds; 2..59: raw seconds in buckets of step; a multiple of 60:
  // minute aggregates in buckets of step.
  std::int64_t step = 1;
};

struct HistoryEvent
{
  double t = 0;
  std::int64_t segment = 0;
  std::string kind; // "load", "state", "site"
  std::string value;
};

// Crossings of one border link, in one direction, over a range.
struct LinkFlow
{
  long from = 0, to = 0; // area ids
  std::uint64_t count = 0;
};

// The stays in one area that ended in a range, by dwell bucket: counts[i]
// ended at most bounds[i] seconds long (and above the bound before), the
// last count above every bound.
struct AreaDwell
{
  long area = 0;
  std::vector<double> bounds;
  std::vector<std::uint64_t> counts; // bounds.size() + 1 of them
  double seconds = 0;                // their total length
  std::uint64_t count = 0;
};

struct PositionsSample
{
  double t = 0;
  std::vector<Point> persons;
};

class HistoryStore
{
public:
  // Opens or creates the file (and its folder); throws Error naming the file
  // and the cause when it cannot, or when it is not a history store.
  HistoryStore(const std::string& path, const HistoryOptions& options = {});
  // Writes what is queued, then closes.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  const std::string& path() const { return path_; }

  // Samples from now on belong to the site `identity`: the last segment if it
  // had that identity, a new one otherwise.
  void beginSegment(const std::string& identity, double t);
  // The populations at second floor(t); a later sample of the same second wins.
  void record(double t, std::vector<AreaPopulation> populations);
  // Seconds [from, from + populations.size()) of one area, in one transaction
  // (imports and synthesised stores); noSample leaves a second empty.
  void recordBlock(long area, std::int64_t from, std::vector<int> populations);
  void recordEvent(double t, const std::string& kind, const std::string& value);
  void recordPositions(double t, std::vector<Point> persons);
  // One crossing from area `from` into area `to` at t; counted per minute
  // and kept as long as the aggregates.
  void recordCrossing(double t, long from, long to);
  // A stay of `seconds` in `area` that ended at t, in the dwell bucket of
  // upper bound `bound` (infinity for the last); kept as long as the aggregates.
  void recordStay(double t, long area, double seconds, double bound);

  // Waits until everything queued before it is written; throws Error when a
  // write failed since the last flush.
  void flush();
  // Runs a pruning pass as if the time were `now` and waits for it.
  void prune(std::int64_t now);

  std::vector<HistorySeries> query(const HistoryQuery& q) const;
  std::vector<HistoryEvent> events(double from, double to) const;
  // The last positions sample at or before t, no older than `within` seconds.
  std::optional<PositionsSample> positionsAt(double t, double within) const;
  // Every positions sample in [from, to), oldest first.
  void positions(double from, double to, const std::function<void(const PositionsSample&)>& each) const;
  // Crossings per link and direction in the minutes that start in [from, to).
  std::vector<LinkFlow> flows(std::int64_t from, std::int64_t to) const;
  // Stays per area that ended in the minutes that start in [from, to), with
  // the buckets of every area in one set of bounds.
  std::vector<AreaDwell> dwell(std::int64_t from, std::int64_t to) const;
  // At most n samples of [from, to): the last of each of n equal slots
  // that holds any, oldest first.
  void positionsSpread(double from, double to, std::size_t n,
                       const std::function<void(const PositionsSample&)>& each) const;
  // How many positions samples lie in [from, to).
  std::uint64_t positionsCount(double from, double to) const;

  // Bytes of the file and its write-ahead log.
  std::uint64_t sizeOnDisk() const;

private:
  void enqueue(HistoryCommand command, bool wait);
  void writerLoop();
  void drain(std::unique_lock<std::mutex>& lock);
  void apply(std::vector<HistoryCommand>& batch);

  std::string path_;
  HistoryOptions options_;
  std::unique_ptr<HistoryWriter> writer_;
  std::unique_ptr<HistoryReaders> readers_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HistoryCommand> queue_;
  std::string failure_; // the first write that failed since the last flush
  bool closing_ = false;
  std::thread thread_;
};

} // namespace atlasmind::site
