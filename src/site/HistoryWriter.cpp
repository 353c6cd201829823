/*
 * Turns samples, events, positions, crossings and stays into rows of an SQLite file. A sample
 * finds its segment, then its series (an area within that segment), then that series' open minute,
 * which is changed in memory and reaches the raw and minutes tables when commit() runs or when the
 * series moves to another minute. The other records go straight to their tables. Record calls
 * belong between begin() and commit(); after a failure, rollback() drops the cached minutes and
 * series ids so that they are read again. Pruning runs in transactions of its own, outside that
 * pair.
 */
#include "HistoryWriter.h"

#include "SiteError.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace atlasmind::site {

namespace {

constexpr const char* format = "atlasmind history 1";
constexpr const char* flowsTable = "CREATE TABLE IF NOT EXISTS flows(segment INTEGER NOT NULL, minute INTEGER NOT NULL,"
                                   " from_area INTEGER NOT NULL, to_area INTEGER NOT NULL, count INTEGER NOT NULL,"
                                   " PRIMARY KEY(minute, segment, from_area, to_area)) WITHOUT ROWID";
// Stays per minute of their end, by area and the upper bound of their
// dwell bucket (+Inf for the last), with their total seconds.
constexpr const char* staysTable = "CREATE TABLE IF NOT EXISTS stays(segment INTEGER NOT NULL, minute INTEGER NOT NULL,"
                                   " area INTEGER NOT NULL, bound REAL NOT NULL, count INTEGER NOT NULL,"
                                   " seconds REAL NOT NULL, PRIMARY KEY(minute, segment, area, bound)) WITHOUT ROWID";

// Rounds towards negative infinity where C++ division rounds towards zero, so times before the
// epoch keep whole minutes: floorDiv(-1, 60) is -1, not 0, and second -1 becomes offset 59 of
// minute -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Positions as little-endian IEEE doubles, x then y, whatever the host.
std::string packPoints(const std::vector<Point>& persons)
{
  // Sixteen bytes per person, sized up front; the reader can get the number of persons from the
  // blob's length.
  std::string out(persons.size() * 16, '\0');
  std::size_t at = 0;
  for (const Point& p : persons) {
    for (double v : {p.x, p.y}) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof bits);
      // Shifting the bits out lowest byte first fixes the stored order without asking for the
      // host's byte order.
      for (int b = 0; b < 8; ++b) out[at++] = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
  }
  return out;
}

} // namespace

// Tells three cases apart by the format row in meta: a matching one is an existing store, a
// different one is refused, and none means a new file, provided it holds no other tables.
void prepareHistorySchema(SqliteDb& db)
{
  db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
  db.exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  std::string found;
  {
    SqliteStatement read(db, "SELECT value FROM meta WHERE key = 'format'");
    if (read.step()) found = read.text(0);
  }
  if (!found.empty()) {
    if (found != format) throw Error(db.path() + ": not a history store of this version (" + found + ")");
    db.exec(flowsTable); // stores written before flows or stays were counted
    db.exec(staysTable);
    return;
  }
  // The meta table was created just above, so it is left out of the count; a table of any other
  // name marks the file as belonging to something else.
  SqliteStatement others(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'meta'");
  if (others.step() && others.integer(0) > 0) throw Error(db.path() + ": an SQLite file, but not a history store");
  // The format row and the main tables are made in one transaction, so a later opening finds both
  // or neither. Were the row committed alone, the next opening would take the early return and
  // never create the tables.
  db.exec(std::string("BEGIN IMMEDIATE;"
                      "INSERT INTO meta VALUES('format', '") +
          format +
          "');"
          "CREATE TABLE segments(id INTEGER PRIMARY KEY, site TEXT NOT NULL, started INTEGER NOT NULL,"
          "  last INTEGER NOT NULL);"
          "CREATE TABLE series(id INTEGER PRIMARY KEY, segment INTEGER NOT NULL, area INTEGER NOT NULL,"
          "  UNIQUE(segment, area));"
          "CREATE TABLE raw(series INTEGER NOT NULL, minute INTEGER NOT NULL, runs BLOB NOT NULL,"
          "  PRIMARY KEY(series, minute)) WITHOUT ROWID;"
          "CREATE TABLE minutes(series INTEGER NOT NULL, minute INTEGER NOT NULL, low INTEGER NOT NULL,"
          "  high INTEGER NOT NULL, total INTEGER NOT NULL, samples INTEGER NOT NULL,"
          "  PRIMARY KEY(series, minute)) WITHOUT ROWID;"
          "CREATE TABLE events(t REAL NOT NULL, segment INTEGER NOT NULL, kind TEXT NOT NULL, value TEXT NOT NULL);"
          "CREATE INDEX events_by_time ON events(t);"
          "CREATE TABLE positions(t REAL PRIMARY KEY, segment INTEGER NOT NULL, xy BLOB NOT NULL);"
          "COMMIT");
  // These two come after the commit. If the process stops before them, the next opening finds the
  // format row and creates them in that branch.
  db.exec(flowsTable);
  db.exec(staysTable);
}

// The members are initialized in the order the class declares them, and the comma expression runs
// the schema setup between opening the file and preparing the statements. Preparing one on a table
// that does not exist yet would fail, so db_ and prepared_ must stay declared ahead of the
// statements.
HistoryWriter::HistoryWriter(const std::string& path)
  : db_(path, true),
    prepared_((prepareHistorySchema(db_), true)),
    lastSegment_(db_, "SELECT id, site FROM segments ORDER BY id DESC LIMIT 1"),
    newSegment_(db_, "INSERT INTO segments(site, started, last) VALUES(?1, ?2, ?2)"),
    touchSegment_(db_, "UPDATE segments SET last = max(last, ?2) WHERE id = ?1"),
    findSeries_(db_, "SELECT id FROM series WHERE segment = ?1 AND area = ?2"),
    newSeries_(db_, "INSERT INTO series(segment, area) VALUES(?1, ?2)"),
    readRaw_(db_, "SELECT runs FROM raw WHERE series = ?1 AND minute = ?2"),
    writeRaw_(db_, "INSERT INTO raw VALUES(?1, ?2, ?3) ON CONFLICT DO UPDATE SET runs = excluded.runs"),
    writeAggregate_(db_, "INSERT INTO minutes VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT DO UPDATE SET"
                         " low = excluded.low, high = excluded.high, total = excluded.total,"
                         " samples = excluded.samples"),
    writeEvent_(db_, "INSERT INTO events VALUES(?1, ?2, ?3, ?4)"),
    writePositions_(db_, "INSERT OR REPLACE INTO positions VALUES(?1, ?2, ?3)"),
    writeCrossing_(db_, "INSERT INTO flows VALUES(?1, ?2, ?3, ?4, 1) ON CONFLICT DO UPDATE SET count = count + 1"),
    writeStay_(db_, "INSERT INTO stays VALUES(?1, ?2, ?3, ?4, 1, ?5) ON CONFLICT DO UPDATE SET count = count + 1,"
                    " seconds = seconds + excluded.seconds"),
    dataVersion_(db_, "PRAGMA data_version")
{
}

void HistoryWriter::begin()
{
  // Takes the write lock at once, so no other connection can commit between the version check
  // below and this transaction's own writes.
  db_.exec("BEGIN IMMEDIATE");
  lastSecond_ = INT64_MIN;
  // Another writer on the file (a server started before the one it replaces
  // has stopped) may have written the minutes held here: read them again.
  const std::int64_t version = dataVersion_.step() ? dataVersion_.integer(0) : 0;
  // SQLite changes data_version when another connection commits, not for commits made here, so the
  // cache survives this writer's own transactions. Clearing open_ loses nothing, since commit()
  // and rollback() both leave no dirty minute behind.
  dataVersion_.reset();
  if (version != lastVersion_) open_.clear();
  lastVersion_ = version;
}

void HistoryWriter::commit()
{
  // The minutes stay in open_ after being written, so the next second of the same minute needs no
  // read from the file.
  for (std::int64_t series : dirty_) {
    OpenMinute& m = open_[series];
    writeMinute(series, m);
    m.dirty = false;
  }
  dirty_.clear();
  // Skipped when no sample arrived: events, positions, crossings and stays do not move
  // lastSecond_, and so do not extend the segment.
  if (segment_ != 0 && lastSecond_ != INT64_MIN) touchSegment_.bind(1, segment_).bind(2, lastSecond_).run();
  db_.exec("COMMIT");
}

void HistoryWriter::rollback()
{
  db_.exec("ROLLBACK");
  // The minutes in memory may hold what was just lost: read them again.
  open_.clear();
  dirty_.clear();
  // Some of these ids may come from series rows inserted in the transaction just undone. A stale
  // id would attach samples to a series that no longer exists.
  series_.clear();
}

// Continues the newest segment if it has the same identity, so a restart does not split the
// history. Older segments are not considered: identities A, B, A give three segments.
void HistoryWriter::beginSegment(const std::string& identity, double t)
{
  if (lastSegment_.step() && lastSegment_.text(1) == identity) {
    segment_ = lastSegment_.integer(0);
    lastSegment_.reset();
    return;
  }
  // Ends the read before the insert, and lets the statement start afresh on the next call.
  lastSegment_.reset();
  newSegment_.bind(1, identity).bind(2, static_cast<std::int64_t>(std::floor(t))).run();
  segment_ = db_.lastInsertId();
}

std::int64_t HistoryWriter::segment(double t)
{
  // Zero can stand for "none" because SQLite numbers these rows from 1. A record that arrives
  // before beginSegment() thus continues or opens a segment with an empty identity.
  if (segment_ == 0) beginSegment("", t);
  return segment_;
}

std::int64_t HistoryWriter::seriesOf(long area)
{
  // The segment is part of the key, so the same area gets a new series in a new segment and cached
  // ids of the earlier one cannot be mixed up with it.
  const auto key = std::make_pair(segment_, area);
  const auto found = series_.find(key);
  if (found != series_.end()) return found->second;
  std::int64_t id = 0;
  findSeries_.bind(1, segment_).bind(2, static_cast<std::int64_t>(area));
  if (findSeries_.step()) {
    id = findSeries_.integer(0);
    findSeries_.reset();
  } else {
    findSeries_.reset();
    newSeries_.bind(1, segment_).bind(2, static_cast<std::int64_t>(area)).run();
    id = db_.lastInsertId();
  }
  series_.emplace(key, id);
  return id;
}

// Returns the series' single open minute, switching it to the wanted one if needed. A caller that
// changes values must set the dirty flag and add the series to dirty_, or commit() will not write
// them.
HistoryWriter::OpenMinute& HistoryWriter::minuteOf(std::int64_t series, std::int64_t minute)
{
  OpenMinute& m = open_[series];
  if (m.loaded && m.minute == minute) return m;
  // Going from second 59 to second 60 saves minute 0 here, inside the running transaction, before
  // its values are replaced.
  if (m.dirty) writeMinute(series, m);
  dirty_.erase(series);
  m.minute = minute;
  m.loaded = true;
  m.dirty = false;
  m.values = emptyMinute();
  // The minute may already be partly stored, after a restart or when a block fills in earlier
  // seconds. Loading it first keeps those samples, because writeMinute() replaces the whole row.
  readRaw_.bind(1, series).bind(2, minute);
  if (readRaw_.step()) {
    std::size_t size = 0;
    const unsigned char* runs = readRaw_.blob(0, size);
    // Runs that cannot be decoded count as no samples, and the next write of this minute replaces
    // them.
    if (!decodeMinute(runs, size, m.values)) m.values = emptyMinute();
  }
  readRaw_.reset();
  return m;
}

// Recomputes the aggregate from the full minute instead of adding to the stored one, so writing
// the same minute repeatedly does not count samples twice. Samples 3 and 5 give low 3, high 5,
// total 8, samples 2.
void HistoryWriter::writeMinute(std::int64_t series, const OpenMinute& m)
{
  const std::string runs = encodeMinute(m.values);
  writeRaw_.bind(1, series).bind(2, m.minute).bindBlob(3, runs.data(), runs.size()).run();
  std::int64_t low = INT64_MAX, high = INT64_MIN, total = 0, samples = 0;
  for (int v : m.values) {
    if (v == noSample) continue;
    low = std::min<std::int64_t>(low, v);
    high = std::max<std::int64_t>(high, v);
    total += v;
    ++samples;
  }
  // Without samples, low and high still hold their extreme starting values, which must not be
  // stored.
  if (samples == 0) return;
  writeAggregate_.bind(1, series).bind(2, m.minute).bind(3, low).bind(4, high).bind(5, total).bind(6, samples).run();
}

void HistoryWriter::record(std::int64_t second, const std::vector<AreaPopulation>& populations)
{
  // Called for its effect: seriesOf() uses segment_, which must be set by then.
  segment(static_cast<double>(second));
  const std::int64_t minute = floorDiv(second, 60);
  // Second 125 is offset 5 of minute 2. The floored minute keeps the offset within 0 to 59 for
  // negative seconds too.
  const auto at = static_cast<std::size_t>(second - minute * 60);
  for (const AreaPopulation& p : populations) {
    const std::int64_t series = seriesOf(p.area);
    OpenMinute& m = minuteOf(series, minute);
    m.values[at] = static_cast<int>(std::clamp<long>(p.population, 0, INT32_MAX - 1));
    m.dirty = true;
    dirty_.insert(series);
  }
  lastSecond_ = std::max(lastSecond_, second);
}

// Unlike record(), stores the values as given, without limiting their range.
void HistoryWriter::recordBlock(long area, std::int64_t from, const std::vector<int>& populations)
{
  if (populations.empty()) return;
  segment(static_cast<double>(from));
  const std::int64_t series = seriesOf(area);
  const std::int64_t last = from + static_cast<std::int64_t>(populations.size()) - 1;
  // A block may cross minutes. With from 118 and five values, last is 122: minute 1 takes the
  // first two at offsets 58 and 59, minute 2 the other three at offsets 0 to 2.
  for (std::int64_t minute = floorDiv(from, 60); minute <= floorDiv(last, 60); ++minute) {
    OpenMinute& m = minuteOf(series, minute);
    for (std::int64_t s = std::max(from, minute * 60); s <= std::min(last, minute * 60 + 59); ++s)
      m.values[static_cast<std::size_t>(s - minute * 60)] = populations[static_cast<std::size_t>(s - from)];
    m.dirty = true;
    dirty_.insert(series);
  }
  lastSecond_ = std::max(lastSecond_, last);
}

void HistoryWriter::recordEvent(double t, const std::string& kind, const std::string& value)
{
  writeEvent_.bind(1, t).bind(2, segment(t)).bind(3, kind).bind(4, value).run();
}

void HistoryWriter::recordPositions(double t, const std::vector<Point>& persons)
{
  // The time is the table's primary key, so a second set of positions for the same t replaces the
  // first.
  const std::string xy = packPoints(persons);
  writePositions_.bind(1, t).bind(2, segment(t)).bindBlob(3, xy.data(), xy.size()).run();
}

void HistoryWriter::recordCrossing(double t, long from, long to)
{
  // Floors before converting, since the cast alone would move -0.5 to second 0 and so into minute
  // 0 instead of -1.
  const std::int64_t minute = floorDiv(static_cast<std::int64_t>(std::floor(t)), 60);
  writeCrossing_.bind(1, segment(t)).bind(2, minute).bind(3, std::int64_t{from}).bind(4, std::int64_t{to}).run();
}

void HistoryWriter::recordStay(double t, long area, double seconds, double bound)
{
  const std::int64_t minute = floorDiv(static_cast<std::int64_t>(std::floor(t)), 60);
  // The bound is part of the row's key, so stays of one bucket add up only if they pass exactly
  // the same value.
  writeStay_.bind(1, segment(t)).bind(2, minute).bind(3, std::int64_t{area}).bind(4, bound).bind(5, seconds).run();
}

// Deletes series by series because the primary keys of both tables start with the series, which
// makes each delete a short key range. The statement must take the series as ?1 and the cut minute
// as ?2.
void HistoryWriter::pruneTable(const char* sql, std::int64_t cut, const std::function<void()>& between)
{
  // The ids are collected first so that no read stays open across the transactions. With 130
  // series there are three of these, of 64, 64 and 2.
  std::vector<std::int64_t> ids;
  {
    SqliteStatement all(db_, "SELECT id FROM series ORDER BY id");
    while (all.step()) ids.push_back(all.integer(0));
  }
  SqliteStatement remove(db_, sql);
  constexpr std::size_t seriesPerTransaction = 64;
  for (std::size_t i = 0; i < ids.size(); i += seriesPerTransaction) {
    SqliteTransaction transaction(db_);
    for (std::size_t k = i; k < std::min(ids.size(), i + seriesPerTransaction); ++k)
      remove.bind(1, ids[k]).bind(2, cut).run();
    transaction.commit();
    between();
  }
}

// Call it with no minute waiting for commit(), since it ends by emptying open_. Rows of segments
// and series are kept.
void HistoryWriter::prune(std::int64_t now, const HistoryOptions& options, const std::function<void()>& between)
{
  // Cuts are in seconds and round down to a minute, so the minute containing the cut survives.
  // With now 10000 and keepRaw 3600 the cut is 6400, and minutes below 106 go.
  const std::int64_t rawCut = now - options.keepRaw, aggregateCut = now - options.keepAggregates;
  pruneTable("DELETE FROM raw WHERE series = ?1 AND minute < ?2", floorDiv(rawCut, 60), between);
  pruneTable("DELETE FROM minutes WHERE series = ?1 AND minute < ?2", floorDiv(aggregateCut, 60), between);
  // Positions and events are one row per sample: delete them an hour at a time.
  for (const auto& [table, cut] : {std::pair{"positions", rawCut}, std::pair{"events", aggregateCut}}) {
    SqliteStatement oldest(db_, (std::string("SELECT min(t) FROM ") + table).c_str());
    SqliteStatement remove(db_, (std::string("DELETE FROM ") + table + " WHERE t < ?1").c_str());
    for (;;) {
      // The minimum is NULL once the table is empty.
      if (!oldest.step() || oldest.isNull(0) || oldest.real(0) >= static_cast<double>(cut)) break;
      // Starting from the oldest remaining row skips gaps in time, and upTo always lies above that
      // row, so a pass removes something and the loop ends.
      const double upTo = std::min(static_cast<double>(cut), oldest.real(0) + 3600);
      oldest.reset();
      SqliteTransaction transaction(db_);
      remove.bind(1, upTo).run();
      transaction.commit();
      between();
    }
    oldest.reset();
  }
  {
    // Here the minute leads the primary key, so one range delete per table is enough.
    SqliteTransaction transaction(db_);
    SqliteStatement(db_, "DELETE FROM flows WHERE minute < ?1").bind(1, floorDiv(aggregateCut, 60)).run();
    SqliteStatement(db_, "DELETE FROM stays WHERE minute < ?1").bind(1, floorDiv(aggregateCut, 60)).run();
    transaction.commit();
  }
  // The minutes in memory may have been deleted under them.
  open_.clear();
}

} // namespace atlasmind::site
