/*
 * Turns queued records into SQLite rows by way of two threads. push() numbers a record and queues
 * it under mutex_; encodeLoop() takes batches from waiting_, packs the samples' positions outside
 * the lock and hands the batches through encoded_ to writeLoop(), which has commit() store each as
 * one transaction. Batches keep their order, since one thread fills encoded_ at the back and one
 * empties it at the front. After the first failure whatever is queued is dropped and later records
 * are refused. Closing travels the same path: closing_ ends the encoder, whose encoderDone_ then
 * ends the writer.
 */
#include "RecordingWriter.h"

#include "SiteError.h"
#include "SqliteDb.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <type_traits>
#include <vector>
#include <cstring>

namespace atlasmind::site {

// All inserts but the one for events give their values by position, so the column order here must
// match the bind numbers in write(). A populations row is keyed by its place within the change, so
// one change may hold the same area_id twice.
const char* const recordingSchemaSql = R"(
CREATE TABLE recording_schema(version INTEGER NOT NULL);
CREATE TABLE recording(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE samples(
  id INTEGER PRIMARY KEY,
  received_ns INTEGER NOT NULL,
  tm_sec INTEGER NOT NULL,
  tm_nsec INTEGER NOT NULL,
  persons INTEGER NOT NULL,
  positions BLOB NOT NULL,
  positions_text TEXT);
CREATE TABLE sites(
  id INTEGER PRIMARY KEY,
  seen_ns INTEGER NOT NULL,
  component TEXT NOT NULL,
  map_identity TEXT NOT NULL,
  area_file TEXT NOT NULL);
CREATE TABLE population_changes(
  id INTEGER PRIMARY KEY,
  seen_ns INTEGER NOT NULL,
  site_id INTEGER NOT NULL REFERENCES sites(id),
  total INTEGER NOT NULL);
CREATE TABLE populations(
  change_id INTEGER NOT NULL REFERENCES population_changes(id),
  area_index INTEGER NOT NULL,
  area_id INTEGER NOT NULL,
  population INTEGER NOT NULL,
  PRIMARY KEY(change_id, area_index)) WITHOUT ROWID;
CREATE TABLE events(
  id INTEGER PRIMARY KEY,
  seen_ns INTEGER NOT NULL,
  kind TEXT NOT NULL,
  detail TEXT NOT NULL);
)";

namespace {

// "runs/a.db" gives "runs", "a.db" gives "." and "/a.db" gives "/", where the plain substr would
// give an empty name.
std::string directoryOf(const std::string& path)
{
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The causes SQLite would only call "unable to open database file".
void checkCanCreate(const std::string& path)
{
  if (path.empty()) throw UsageError("the recording needs a file name");
  struct stat s;
  if (::stat(path.c_str(), &s) == 0)
    throw Error("cannot record into " + path + ": the file exists (a recording is never overwritten; give a new name)");
  const std::string dir = directoryOf(path);
  if (::stat(dir.c_str(), &s) != 0)
    throw Error("cannot record into " + path + ": directory " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(s.st_mode)) throw Error("cannot record into " + path + ": " + dir + " is not a directory");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    throw Error("cannot record into " + path + ": directory " + dir + " is not writable (" + std::strerror(errno) +
                ")");
}

// std::visit compiles this for each alternative of the variant, so types numbered elsewhere must
// be accepted and left alone: a site brings its id from add(), an event gets one from SQLite.
template <class R>
void setId(R& r, std::int64_t id)
{
  if constexpr (std::is_same_v<R, RecordedSample> || std::is_same_v<R, RecordedPopulations>) r.id = id;
}

} // namespace

struct RecordingWriter::Statements
{
  explicit Statements(SqliteDb& db)
    : sample(db, "INSERT INTO samples VALUES(?,?,?,?,?,?,?)"),
      site(db, "INSERT INTO sites VALUES(?,?,?,?,?)"),
      change(db, "INSERT INTO population_changes VALUES(?,?,?,?)"),
      population(db, "INSERT INTO populations VALUES(?,?,?,?)"),
      event(db, "INSERT INTO events(seen_ns, kind, detail) VALUES(?,?,?)")
  {
  }
  SqliteStatement sample, site, change, population, event;
};

RecordingWriter::RecordingWriter(const std::string& path, const std::map<std::string, std::string>& about,
                                 const RecordingWriterOptions& options)
  : path_(path), options_(options)
{
  checkCanCreate(path);
  db_ = std::make_unique<SqliteDb>(path, true);
  // WAL: a reader (the sqlite3 command, `recording info`) can look while the
  // recording goes on, and a killed recorder leaves every committed batch.
  db_->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  // One transaction, so that another process sees either no tables or all of them with their
  // version. The journal mode is set before it because SQLite cannot switch to WAL inside a
  // transaction.
  db_->exec(std::string("BEGIN;") + recordingSchemaSql + "INSERT INTO recording_schema VALUES(" +
            std::to_string(recordingSchemaVersion) + "); COMMIT;");
  SqliteStatement insert(*db_, "INSERT INTO recording VALUES(?,?)");
  for (const auto& [key, value] : about) insert.bind(1, key).bind(2, value).run();
  // Started last, as both threads work with the members and tables set up above.
  encoder_ = std::thread([this] { encodeLoop(); });
  writer_ = std::thread([this] { writeLoop(); });
}

RecordingWriter::~RecordingWriter()
{
  try {
    close();
  } catch (const Error&) {
    // failure() told the owner; the destructor cannot.
  }
}

void RecordingWriter::push(Record record, std::int64_t* next)
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The check, the numbering and the queueing share one lock, so ids follow the queue's order
    // and a refused record uses up no number.
    if (!failure_.empty() || closing_) return;
    if (next != nullptr) std::visit([&](auto& r) { setId(r, (*next)++); }, record);
    waiting_.push_back(std::move(record));
    // Below the count nobody is woken; the encoder finds the record when its timed wait runs out.
    if (options_.batchRecords == 0 || waiting_.size() < options_.batchRecords) return;
  }
  wake_.notify_one();
}

void RecordingWriter::add(RecordedSample sample)
{
  push(std::move(sample), &nextSample_);
}

void RecordingWriter::add(RecordedPopulations populations)
{
  push(std::move(populations), &nextChange_);
}

void RecordingWriter::add(RecordedEvent event)
{
  push(std::move(event), nullptr);
}

std::int64_t RecordingWriter::add(RecordedSite site)
{
  // The id is handed out before the site waits, for the populations seen with it.
  std::int64_t id = 0;
  {
    // Released before push() locks the same mutex, which is not recursive. A site that push() then
    // refuses has still used up its id.
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextSite_++;
  }
  site.id = id;
  push(std::move(site), nullptr);
  return id;
}

void RecordingWriter::close()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  // The encoder goes first, because its last pass sets encoderDone_, without which the writer
  // would keep waiting. A second close() finds nothing to join and throws the same failure again.
  if (encoder_.joinable()) encoder_.join();
  if (writer_.joinable()) writer_.join();
  const std::string failed = failure();
  if (!failed.empty()) throw Error(failed);
}

std::string RecordingWriter::failure() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

std::int64_t RecordingWriter::committedSamples() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return committed_;
}

void RecordingWriter::encodeLoop()
{
  const auto period = std::chrono::duration<double>(options_.batchSeconds);
  for (;;) {
    std::deque<Record> batch;
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Running out of time also ends the wait, so the batch may be small or empty.
      wake_.wait_for(lock, period, [&] {
        return closing_ || (options_.batchRecords > 0 && waiting_.size() >= options_.batchRecords);
      });
      // A count-limited batch takes that many, so that encoding the next
      // overlaps committing this one even when records come faster than
      // they are written.
      if (options_.batchRecords > 0 && waiting_.size() > options_.batchRecords) {
        // With batchRecords 100 and 250 waiting, this takes 100 and leaves 150; the next wait
        // returns at once and takes 100 more, and the last 50 wait for time, company or closing.
        const auto end = waiting_.begin() + long(options_.batchRecords);
        batch.assign(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(end));
        waiting_.erase(waiting_.begin(), end);
      } else {
        batch.swap(waiting_);
      }
      // A count-limited batch can leave records behind even when closing, so the loop ends only
      // once the queue is empty. push() refuses records after closing_, so none can follow.
      last = closing_ && waiting_.empty();
    }
    encode(batch);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!batch.empty() && failure_.empty()) encoded_.push_back(std::move(batch));
      // Set under the same lock that queues the last batch, so the writer cannot see the end
      // without that batch.
      encoderDone_ = last;
    }
    ready_.notify_one();
    if (last) return;
  }
}

void RecordingWriter::encode(std::deque<Record>& batch) const
{
  const auto encodeRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto* s = std::get_if<RecordedSample>(&batch[i]);
      if (s == nullptr) continue;
      // Built completely before the assignment below, which destroys the sample that s points to.
      EncodedSample e{s->id,
                      s->receivedNs,
                      s->tmSec,
                      s->tmNsec,
                      static_cast<std::int64_t>(s->positions.size()),
                      packPositions(s->positions),
                      options_.positionsText ? positionsText(s->positions) : ""};
      batch[i] = std::move(e);
    }
  };
  // Spelling out large samples' positions costs more than inserting them:
  // a batch with many is spelt out by a few threads at once.
  std::size_t positions = 0;
  for (const Record& r : batch)
    if (const auto* s = std::get_if<RecordedSample>(&r)) positions += s->positions.size();
  // 50000 positions in 30 records ask for 50000 / 20000 + 1 = 3 workers, given as many cores.
  // hardware_concurrency() may return 0, hence the max; an empty batch gives 0 workers and returns
  // before the division by them.
  const std::size_t workers =
    std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), positions / 20000 + 1, batch.size()});
  if (workers <= 1) return encodeRange(0, batch.size());
  std::vector<std::thread> crew;
  // Rounded up so that no record is left over: 5 records for 4 workers make a share of 2 and the
  // ranges 0-2, 2-4, 4-5 and an empty 5-5, which is why both ends are capped. The ranges never
  // overlap, so the threads need no lock.
  const std::size_t share = (batch.size() + workers - 1) / workers;
  for (std::size_t w = 1; w < workers; ++w)
    crew.emplace_back(encodeRange, std::min(batch.size(), w * share), std::min(batch.size(), (w + 1) * share));
  encodeRange(0, std::min(batch.size(), share));
  for (std::thread& t : crew) t.join();
}

void RecordingWriter::writeLoop()
{
  for (;;) {
    std::deque<Record> batch;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return !encoded_.empty() || encoderDone_; });
      // Empty after the wait means that the encoder is done, so batches still queued at closing
      // are written first.
      if (encoded_.empty()) return;
      batch = std::move(encoded_.front());
      encoded_.pop_front();
    }
    commit(batch);
  }
}

void RecordingWriter::commit(std::deque<Record>& batch)
{
  std::int64_t samples = 0;
  try {
    // Prepared inside the try, so that a failure here is also kept for failure() instead of
    // escaping the thread.
    if (!statements_) statements_ = std::make_unique<Statements>(*db_);
    db_->exec("BEGIN");
    for (const Record& record : batch) {
      write(*statements_, record);
      if (std::holds_alternative<EncodedSample>(record)) ++samples;
    }
    db_->exec("COMMIT");
  } catch (const Error& e) {
    // The result is ignored: if BEGIN itself failed there is nothing to roll back, and the first
    // cause is the one to report.
    sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = std::string("cannot write ") + e.what();
    waiting_.clear();
    encoded_.clear();
    return;
  }
  // Counted only after COMMIT, so the samples of a batch rolled back never show in
  // committedSamples().
  std::lock_guard<std::mutex> lock(mutex_);
  committed_ += samples;
}

void RecordingWriter::write(Statements& s, const Record& record)
{
  if (const auto* sample = std::get_if<EncodedSample>(&record)) {
    s.sample.bind(1, sample->id).bind(2, sample->receivedNs).bind(3, sample->tmSec).bind(4, sample->tmNsec);
    s.sample.bind(5, sample->persons).bindBlob(6, sample->positions.data(), sample->positions.size());
    // Left unbound when the text is off, which SQLite stores as NULL.
    if (options_.positionsText) s.sample.bind(7, sample->positionsText);
    s.sample.run();
  } else if (const auto* site = std::get_if<RecordedSite>(&record)) {
    s.site.bind(1, site->id).bind(2, site->seenNs).bind(3, site->component).bind(4, site->mapIdentity);
    s.site.bind(5, site->areaFile).run();
  } else if (const auto* change = std::get_if<RecordedPopulations>(&record)) {
    std::int64_t total = 0;
    // Summed in 64 bits, which many 32-bit populations cannot overflow. Populations of 3, 0 and 2
    // give a total of 5 and three rows, the zero included; areaIds must be as long as populations.
    for (const std::int32_t p : change->populations) total += p;
    s.change.bind(1, change->id).bind(2, change->seenNs).bind(3, change->siteId).bind(4, total).run();
    for (std::size_t i = 0; i < change->populations.size(); ++i) {
      s.population.bind(1, change->id).bind(2, static_cast<std::int64_t>(i));
      s.population.bind(3, std::int64_t{change->areaIds[i]}).bind(4, std::int64_t{change->populations[i]});
      s.population.run();
    }
  } else if (const auto* event = std::get_if<RecordedEvent>(&record)) {
    s.event.bind(1, event->seenNs).bind(2, event->kind).bind(3, event->detail).run();
  }
}

} // namespace atlasmind::site
