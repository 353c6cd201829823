// The history store's writing side, owned by its writer thread: the open
// minute of each area kept in memory and written back as runs with its
// aggregate, segments, events, positions, and pruning.
#pragma once

#include "HistoryStore.h"
#include "MinuteRuns.h"
#include "SqliteDb.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace atlasmind::site {

// One queued write. `done`, when set, is fulfilled once it is written.
struct HistoryCommand
{
  enum class Kind { Segment, Sample, Block, Event, Positions, Crossing, Stay, Prune, Barrier } kind = Kind::Barrier;
  double t = 0;
  std::int64_t from = 0;         // Block: first second; Prune: now
  long area = 0, to = 0;         // Crossing: from area, to area
  double seconds = 0, bound = 0; // Stay: its length and its dwell bucket's upper bound
  std::string text, value;
  std::vector<AreaPopulation> populations;
  std::vector<int> block;
  std::vector<Point> persons;
  std::shared_ptr<std::promise<void>> done;
};

// Creates the tables of a new store, checks those of an existing one.
void prepareHistorySchema(SqliteDb& db);

class HistoryWriter
{
public:
  explicit HistoryWriter(const std::string& path);

  // Everything between begin() and commit() is one transaction.
  void begin();
  void commit(); // writes the minutes touched since begin() first
  void rollback();

  void beginSegment(const std::string& identity, double t);
  void record(std::int64_t second, const std::vector<AreaPopulation>& populations);
  void recordBlock(long area, std::int64_t from, const std::vector<int>& populations);
  void recordEvent(double t, const std::string& kind, const std::string& value);
  void recordPositions(double t, const std::vector<Point>& persons);
  void recordCrossing(double t, long from, long to);
  void recordStay(double t, long area, double seconds, double bound);

  // Deletes what is older than the options keep, in short transactions,
  // calling `between` after each so that queued writes need not wait for all.
  void prune(std::int64_t now, const HistoryOptions& options, const std::function<void()>& between);

private:
  struct OpenMinute
  {
    std::int64_t minute = 0;
    MinuteValues values{};
    bool loaded = false, dirty = false;
  };
  std::int64_t segment(double t);
  std::int64_t seriesOf(long area);
  OpenMinute& minuteOf(std::int64_t series, std::int64_t minute);
  void writeMinute(std::int64_t series, const OpenMinute& m);
  void pruneTable(const char* sql, std::int64_t cut, const std::function<void()>& between);

  SqliteDb db_;
  bool prepared_; // the schema, before any statement is prepared on it
  SqliteStatement lastSegment_, newSegment_, touchSegment_, findSeries_, newSeries_, readRaw_, writeRaw_,
    writeAggregate_, writeEvent_, writePositions_, writeCrossing_, writeStay_, dataVersion_;
  std::int64_t segment_ = 0;                                     // 0: none begun yet
  std::int64_t lastSecond_ = INT64_MIN;                          // latest second written in this transaction
  std::int64_t lastVersion_ = -1;                                // the file's data_version when open_ was last valid
  std::map<std::pair<std::int64_t, long>, std::int64_t> series_; // (segment, area) -> series id
  std::map<std::int64_t, OpenMinute> open_;                      // series -> its latest minute
  std::set<std::int64_t> dirty_;
};

} // namespace atlasmind::site
