/*
 * Opens a recording read-only and hands out its contents, either whole or row by row to a
 * callback. The constructor does the checking: it refuses anything that isn't a recording or has a
 * newer schema, so the queries can rely on the tables' layout. Each query prepares its own
 * statement on the shared connection. A callback stops the reading by returning false, and large
 * tables never have to be held in memory at once.
 */
#include "RecordingReader.h"

#include "SiteError.h"
#include "SqliteDb.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace atlasmind::site {

namespace {

// The schema version, or a one-line reason why `db` is no recording.
int schemaVersion(SqliteDb& db)
{
  SqliteStatement has(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'recording_schema'");
  has.step();
  if (has.integer(0) == 0)
    throw Error(db.path() + " is not a recording (an SQLite file without the recording_schema table)");
  // max gives one row even for an empty table, with NULL in it, hence the isNull test besides
  // step.
  SqliteStatement version(db, "SELECT max(version) FROM recording_schema");
  if (!version.step() || version.isNull(0))
    throw Error(db.path() + " is not a recording (its recording_schema table is empty)");
  return static_cast<int>(version.integer(0));
}

} // namespace

RecordingReader::RecordingReader(const std::string& path) : path_(path)
{
  struct stat s;
  // Checked before SQLite opens the file, so that a missing path or a directory gets a plain
  // message with its cause.
  if (::stat(path.c_str(), &s) != 0) throw Error("cannot read " + path + ": " + std::strerror(errno));
  if (S_ISDIR(s.st_mode)) throw Error("cannot read " + path + ": it is a directory, not a recording");
  db_ = std::make_unique<SqliteDb>(path, SqliteDb::readOnly);
  try {
    version_ = schemaVersion(*db_);
  } catch (const Error& e) {
    // SQLite says "file is not a database" only at the first read.
    const std::string message = e.what();
    // Only this message is reworded; other errors, such as a missing schema table, pass through
    // unchanged.
    if (message.find("file is not a database") != std::string::npos)
      throw Error(path + " is not a recording (not an SQLite file)");
    throw;
  }
  // Older versions are let through; only a newer one is refused, since its tables may differ.
  if (version_ > recordingSchemaVersion)
    throw Error(path + " was written with recording schema version " + std::to_string(version_) +
                "; this atlasmind reads versions up to " + std::to_string(recordingSchemaVersion) +
                " (a newer atlasmind reads it)");
}

// Defaulted here, where SqliteDb is a complete type, as its owning pointer needs in order to
// delete it.
RecordingReader::~RecordingReader() = default;

std::map<std::string, std::string> RecordingReader::about()
{
  std::map<std::string, std::string> out;
  SqliteStatement rows(*db_, "SELECT key, value FROM recording");
  while (rows.step()) out[rows.text(0)] = rows.text(1);
  return out;
}

RecordingSummary RecordingReader::summary()
{
  RecordingSummary s;
  SqliteStatement range(*db_, "SELECT count(*), min(received_ns), max(received_ns), min(persons), max(persons) "
                              "FROM samples");
  range.step();
  s.samples = range.integer(0);
  s.firstNs = range.integer(1);
  s.lastNs = range.integer(2);
  s.minPersons = range.integer(3);
  s.maxPersons = range.integer(4);
  if (s.samples > 0) {
    SqliteStatement median(*db_, "SELECT persons FROM samples ORDER BY persons LIMIT 1 OFFSET ?");
    // Picks the middle row by persons: of 5 samples the third, and of 4 also the third, so an even
    // count gives the upper of the two middle values rather than their mean.
    median.bind(1, s.samples / 2);
    if (median.step()) s.medianPersons = median.integer(0);
  }
  SqliteStatement counts(*db_, "SELECT (SELECT count(*) FROM sites), (SELECT count(*) FROM population_changes), "
                               "(SELECT count(*) FROM events), "
                               "(SELECT count(*) FROM events WHERE kind = 'load'), "
                               "(SELECT count(*) FROM populations WHERE change_id = "
                               "(SELECT max(id) FROM population_changes))");
  counts.step();
  s.sites = counts.integer(0);
  s.populationChanges = counts.integer(1);
  s.events = counts.integer(2);
  // The first load event counts as the start, not as a reload: three load events give 2, and none
  // gives 0 rather than -1.
  s.reloads = counts.integer(3) > 0 ? counts.integer(3) - 1 : 0;
  // Counts the rows of the latest population change, so it reflects the site as last recorded, not
  // the largest it ever was.
  s.areas = counts.integer(4);
  return s;
}

void RecordingReader::samples(const std::function<bool(const RecordedSample&)>& each, std::int64_t fromNs,
                              std::int64_t untilNs)
{
  // Both ends of the time range are included. Ordering by id keeps arrival order even if the
  // recorder's clock was set back.
  SqliteStatement rows(*db_, "SELECT id, received_ns, tm_sec, tm_nsec, positions FROM samples "
                             "WHERE received_ns BETWEEN ? AND ? ORDER BY id");
  rows.bind(1, fromNs).bind(2, untilNs);
  // One object is reused for all rows, so a callback that wants to keep a sample must copy it.
  RecordedSample sample;
  while (rows.step()) {
    sample.id = rows.integer(0);
    sample.receivedNs = rows.integer(1);
    sample.tmSec = static_cast<std::uint32_t>(rows.integer(2));
    sample.tmNsec = static_cast<std::uint32_t>(rows.integer(3));
    std::size_t bytes = 0;
    const unsigned char* blob = rows.blob(4, bytes);
    // Throws Error if the blob isn't whole positions, which ends the reading.
    sample.positions = unpackPositions(blob, bytes);
    if (!each(sample)) return;
  }
}

void RecordingReader::populations(const std::function<bool(const RecordedPopulations&)>& each)
{
  // The join gives one row per area, and ordering by change first keeps the rows of a change
  // together, which the grouping below relies on. A change without population rows doesn't appear
  // at all.
  SqliteStatement rows(*db_, "SELECT c.id, c.seen_ns, c.site_id, p.area_id, p.population "
                             "FROM population_changes c JOIN populations p ON p.change_id = c.id "
                             "ORDER BY c.id, p.area_index");
  RecordedPopulations change;
  // Id 0 means nothing has been collected yet, so the first row doesn't hand out an empty change.
  auto flush = [&] { return change.id == 0 || each(change); };
  while (rows.step()) {
    // A new id closes the change before it: rows with ids 1, 1, 2 report change 1 with two areas
    // at the third row.
    if (rows.integer(0) != change.id) {
      if (!flush()) return;
      change = RecordedPopulations{};
      change.id = rows.integer(0);
      change.seenNs = rows.integer(1);
      change.siteId = rows.integer(2);
    }
    change.areaIds.push_back(static_cast<std::int32_t>(rows.integer(3)));
    change.populations.push_back(static_cast<std::int32_t>(rows.integer(4)));
  }
  // The last change has no following row to close it. After an empty result this does nothing.
  flush();
}

void RecordingReader::events(const std::function<bool(const RecordedEvent&)>& each)
{
  SqliteStatement rows(*db_, "SELECT seen_ns, kind, detail FROM events ORDER BY id");
  while (rows.step())
    if (!each({rows.integer(0), rows.text(1), rows.text(2)})) return;
}

std::vector<RecordedSite> RecordingReader::sites()
{
  std::vector<RecordedSite> out;
  // The columns are selected in the order of RecordedSite's members, which the braces below fill
  // by position.
  SqliteStatement rows(*db_, "SELECT id, seen_ns, component, map_identity, area_file FROM sites ORDER BY id");
  while (rows.step()) out.push_back({rows.integer(0), rows.integer(1), rows.text(2), rows.text(3), rows.text(4)});
  return out;
}

} // namespace atlasmind::site
