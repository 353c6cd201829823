// The reading side of the history store: series by area set, time range and
// step, events, positions.
#include "HistoryReaders.h"
#include "HistoryStore.h"
#include "MinuteRuns.h"
#include "SiteError.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace atlasmind::site {

// The lock covers only the look into the pool; a new connection is opened after it is released, so
// a slow open does not hold up other threads.
HistoryReaders::Lease HistoryReaders::lease()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(db));
    }
  }
  return Lease(*this, std::make_unique<SqliteDb>(path_, false));
}

// At most eight connections stay idle. One returned beyond that is not stored and closes with its
// pointer, so a burst of queries does not keep its files open.
void HistoryReaders::giveBack(std::unique_ptr<SqliteDb> db)
{
  constexpr std::size_t keptIdle = 8;
  std::lock_guard<std::mutex> lock(mutex_);
  if (db && idle_.size() < keptIdle) idle_.push_back(std::move(db));
}

namespace {

// Rounds down where C++ division rounds towards zero: -1 / 60 gives 0, but second -1 belongs to
// minute -1. Times before 1970 thus fall into the right minute and bucket.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Points of one series, filled bucket by bucket in time order.
class Buckets
{
public:
  Buckets(std::vector<HistoryPoint>& out, std::int64_t step) : out_(out), step_(step) {}
  void add(std::int64_t t, long low, long high, std::int64_t total, long samples)
  {
    // Buckets are aligned to multiples of step, not to the start of the range: with step 10 and a
    // range from 1234, the first bucket starts at 1230.
    const std::int64_t start = floorDiv(t, step_) * step_;
    // Only the last bucket is compared, so points must arrive in time order; a late one would open
    // a second bucket with the same start.
    if (out_.empty() || out_.back().t != start) {
      finish();
      out_.push_back({start, low, 0, high, 0});
      total_ = 0;
    }
    HistoryPoint& p = out_.back();
    p.min = std::min(p.min, low);
    p.max = std::max(p.max, high);
    p.samples += samples;
    total_ += total;
  }
  void finish()
  {
    // The mean is the sum over all samples divided by their number, so a minute with few samples
    // weighs less than a full one. The caller must finish once more after its last point, since
    // add closes only the bucket before a new one.
    if (!out_.empty() && out_.back().samples > 0)
      out_.back().mean = static_cast<double>(total_) / static_cast<double>(out_.back().samples);
  }

private:
  std::vector<HistoryPoint>& out_;
  std::int64_t step_;
  std::int64_t total_ = 0;
};

void checkQuery(const HistoryQuery& q)
{
  if (q.to <= q.from) throw UsageError("the range is empty: 'to' must come after 'from'");
  if (q.step < 1) throw UsageError("step must be at least 1 second");
  // From 60 seconds up the answer comes from minute aggregates, which cannot be split: 120 passes,
  // 90 does not.
  if (q.step >= 60 && q.step % 60 != 0)
    throw UsageError("step must be below 60 seconds or a whole number of minutes, not " + std::to_string(q.step));
}

void rawPoints(SqliteDb& db, std::int64_t series, const HistoryQuery& q, std::vector<HistoryPoint>& out)
{
  SqliteStatement read(db, "SELECT minute, runs FROM raw WHERE series = ?1 AND minute BETWEEN ?2 AND ?3"
                           " ORDER BY minute");
  // BETWEEN includes both ends, hence to - 1: a range of 90 to 120 reads minute 1 alone, not
  // minute 2, which starts at 120.
  read.bind(1, series).bind(2, floorDiv(q.from, 60)).bind(3, floorDiv(q.to - 1, 60));
  Buckets buckets(out, q.step);
  MinuteValues values;
  while (read.step()) {
    std::size_t size = 0;
    const unsigned char* runs = read.blob(1, size);
    if (!decodeMinute(runs, size, values)) throw Error(db.path() + ": a stored minute is damaged");
    const std::int64_t start = read.integer(0) * 60;
    for (std::size_t s = 0; s < values.size(); ++s) {
      const std::int64_t t = start + static_cast<std::int64_t>(s);
      // The rows are whole minutes, so the seconds outside the range are cut here: for 90 to 130,
      // minutes 1 and 2 are read and seconds 90 to 129 kept.
      if (values[s] == noSample || t < q.from || t >= q.to) continue;
      if (q.step == 1)
        out.push_back({t, values[s], static_cast<double>(values[s]), values[s], 1});
      else
        buckets.add(t, values[s], values[s], values[s], 1);
    }
  }
  buckets.finish();
}

// Unlike rawPoints this does not trim the edges: a minute that overlaps the range counts whole, so
// a range from 90 includes the samples of seconds 60 to 89.
void aggregatePoints(SqliteDb& db, std::int64_t series, const HistoryQuery& q, std::vector<HistoryPoint>& out)
{
  SqliteStatement read(db, "SELECT minute, low, high, total, samples FROM minutes"
                           " WHERE series = ?1 AND minute BETWEEN ?2 AND ?3 ORDER BY minute");
  read.bind(1, series).bind(2, floorDiv(q.from, 60)).bind(3, floorDiv(q.to - 1, 60));
  Buckets buckets(out, q.step);
  while (read.step())
    buckets.add(read.integer(0) * 60, static_cast<long>(read.integer(1)), static_cast<long>(read.integer(2)),
                read.integer(3), static_cast<long>(read.integer(4)));
  buckets.finish();
}

// Each person takes 16 bytes, x then y, as doubles with the lowest byte first. Building the bits
// by shifts gives the same result on any host byte order, and bytes short of a whole person are
// ignored.
std::vector<Point> unpackPoints(const unsigned char* p, std::size_t size)
{
  std::vector<Point> persons(size / 16);
  for (Point& person : persons) {
    for (double* v : {&person.x, &person.y}) {
      std::uint64_t bits = 0;
      for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(*p++) << (8 * b);
      std::memcpy(v, &bits, sizeof bits);
    }
  }
  return persons;
}

} // namespace

std::vector<HistorySeries> HistoryStore::query(const HistoryQuery& q) const
{
  checkQuery(q);
  // Declared first so that it is destroyed last: the snapshot and the statements are gone before
  // the connection returns to the pool.
  auto lease = readers_->lease();
  SqliteDb& db = lease.db();
  const std::set<long> wanted(q.areas.begin(), q.areas.end());
  // One snapshot for all the series, so that a write between them cannot tear the answer.
  SqliteSnapshot snapshot(db);
  // Picks the segments that overlap the range: started before its end and last written at or after
  // its start. An area that lived through two segments yields two series, never one merged series.
  SqliteStatement find(db, "SELECT s.id, s.area, s.segment, g.site FROM series s JOIN segments g ON g.id = s.segment"
                           " WHERE g.started < ?1 AND g.last >= ?2 ORDER BY s.area, s.segment");
  find.bind(1, q.to).bind(2, q.from);
  std::vector<std::pair<std::int64_t, HistorySeries>> found;
  while (find.step()) {
    const long area = static_cast<long>(find.integer(1));
    if (!wanted.empty() && !wanted.count(area)) continue;
    found.push_back({find.integer(0), HistorySeries{area, find.integer(2), find.text(3), {}}});
  }
  // The list of series is complete by now, so this read is ended before the points are read on the
  // same connection.
  find.reset();
  std::vector<HistorySeries> result;
  for (auto& [id, series] : found) {
    if (q.step < 60)
      rawPoints(db, id, q, series.points);
    else
      aggregatePoints(db, id, q, series.points);
    // A segment can overlap the range while this area has no samples in it; such a series is left
    // out.
    if (!series.points.empty()) result.push_back(std::move(series));
  }
  return result;
}

std::vector<HistoryEvent> HistoryStore::events(double from, double to) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT t, segment, kind, value FROM events WHERE t >= ?1 AND t < ?2 ORDER BY t");
  read.bind(1, from).bind(2, to);
  std::vector<HistoryEvent> out;
  while (read.step()) out.push_back({read.real(0), read.integer(1), read.text(2), read.text(3)});
  return out;
}

std::optional<PositionsSample> HistoryStore::positionsAt(double t, double within) const
{
  auto lease = readers_->lease();
  // Both ends are inclusive: t = 100 with within = 5 looks at 95 to 100 and takes the newest
  // sample.
  SqliteStatement read(lease.db(), "SELECT t, xy FROM positions WHERE t <= ?1 AND t >= ?2 ORDER BY t DESC LIMIT 1");
  read.bind(1, t).bind(2, t - within);
  if (!read.step()) return std::nullopt;
  std::size_t size = 0;
  const unsigned char* xy = read.blob(1, size);
  return PositionsSample{read.real(0), unpackPoints(xy, size)};
}

void HistoryStore::positions(double from, double to, const std::function<void(const PositionsSample&)>& each) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT t, xy FROM positions WHERE t >= ?1 AND t < ?2 ORDER BY t");
  read.bind(1, from).bind(2, to);
  // Samples are handed on one by one, so a long range is not held in memory. The connection stays
  // leased during the callback; a query made from there gets another one.
  while (read.step()) {
    std::size_t size = 0;
    const unsigned char* xy = read.blob(1, size);
    each(PositionsSample{read.real(0), unpackPoints(xy, size)});
  }
}

std::vector<LinkFlow> HistoryStore::flows(std::int64_t from, std::int64_t to) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT from_area, to_area, sum(count) FROM flows WHERE minute >= ?1 AND minute < ?2"
                                   " GROUP BY from_area, to_area ORDER BY from_area, to_area");
  // Adding 59 rounds up to the next minute start: from = 60 gives minute 1, from = 61 gives minute
  // 2. The end follows the same rule, so ranges that adjoin neither miss nor repeat a minute.
  read.bind(1, floorDiv(from + 59, 60)).bind(2, floorDiv(to + 59, 60));
  std::vector<LinkFlow> out;
  while (read.step())
    out.push_back({static_cast<long>(read.integer(0)), static_cast<long>(read.integer(1)),
                   static_cast<std::uint64_t>(read.integer(2))});
  return out;
}

std::vector<AreaDwell> HistoryStore::dwell(std::int64_t from, std::int64_t to) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT area, bound, sum(count), sum(seconds) FROM stays WHERE minute >= ?1 AND"
                                   " minute < ?2 GROUP BY area, bound ORDER BY area, bound");
  read.bind(1, floorDiv(from + 59, 60)).bind(2, floorDiv(to + 59, 60));
  struct Row
  {
    long area;
    double bound;
    std::uint64_t count;
    double seconds;
  };
  // The rows are held back because the shared bounds are known only after the last one is read.
  std::vector<Row> rows;
  std::set<double> bounds;
  while (read.step()) {
    rows.push_back(
      {static_cast<long>(read.integer(0)), read.real(1), static_cast<std::uint64_t>(read.integer(2)), read.real(3)});
    // An infinite bound is kept out of the set, as it stands for the extra last count.
    if (std::isfinite(rows.back().bound)) bounds.insert(rows.back().bound);
  }
  std::vector<AreaDwell> out;
  for (const Row& r : rows) {
    // The rows come sorted by area, so a change of area means a new entry and the last entry is
    // the one to fill.
    if (out.empty() || out.back().area != r.area) {
      out.push_back({r.area, {bounds.begin(), bounds.end()}, std::vector<std::uint64_t>(bounds.size() + 1, 0), 0, 0});
    }
    AreaDwell& d = out.back();
    // Finite bounds are found exactly; infinity falls past the end. With bounds 5 and 10, a row of
    // bound 10 goes to count 1 and an infinite one to count 2.
    const auto at = std::lower_bound(d.bounds.begin(), d.bounds.end(), r.bound) - d.bounds.begin();
    d.counts[static_cast<std::size_t>(at)] += r.count;
    d.seconds += r.seconds;
    d.count += r.count;
  }
  return out;
}

void HistoryStore::positionsSpread(double from, double to, std::size_t n,
                                   const std::function<void(const PositionsSample&)>& each) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT t, xy FROM positions WHERE t >= ?1 AND t < ?2 ORDER BY t DESC LIMIT 1");
  // For 0 to 100 and n = 4 each slot is 25 wide. The maximum keeps n = 0 from dividing by zero;
  // the loop then does nothing.
  const double width = (to - from) / static_cast<double>(std::max<std::size_t>(n, 1));
  for (std::size_t i = 0; i < n; ++i) {
    const double start = from + width * static_cast<double>(i);
    // The last slot ends at `to` itself, so rounding in the sum cannot lose samples at the end of
    // the range.
    read.bind(1, start).bind(2, i + 1 == n ? to : start + width);
    if (read.step()) {
      std::size_t size = 0;
      const unsigned char* xy = read.blob(1, size);
      each(PositionsSample{read.real(0), unpackPoints(xy, size)});
    }
    // SQLite accepts new bindings only on a statement that has been reset.
    read.reset();
  }
}

std::uint64_t HistoryStore::positionsCount(double from, double to) const
{
  auto lease = readers_->lease();
  SqliteStatement read(lease.db(), "SELECT count(*) FROM positions WHERE t >= ?1 AND t < ?2");
  read.bind(1, from).bind(2, to);
  return read.step() ? static_cast<std::uint64_t>(read.integer(0)) : 0;
}

} // namespace atlasmind::site
