// Writes a recording. Callers on any thread hand records over in constant
// time; one thread of the writer's own commits them in batches, so that a
// slow disk never holds up the thread that received a sample.
#pragma once

#include "Recording.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

namespace atlasmind::site {

class SqliteDb;

struct RecordingWriterOptions
{
  double batchSeconds = 0.25; // the longest a record waits for its commit
  // Commit as soon as this many wait, at most this many in a transaction
  // (0: by time alone).
  std::size_t batchRecords = 0;
  bool positionsText = true; // also store positions_text
};

class RecordingWriter
{
public:
  // Creates `path`, which must not exist yet, with the schema and `about`
  // in the recording table. Throws Error with a one-line cause.
  RecordingWriter(const std::string& path, const std::map<std::string, std::string>& about,
                  const RecordingWriterOptions& options = {});
  // Commits what is still waiting (close() first to see a failure).
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  void add(RecordedSample sample);
  void add(RecordedPopulations populations);
  void add(RecordedEvent event);
  // The site's id, for the populations seen with it.
  std::int64_t add(RecordedSite site);

  // Commits what waits and stops the thread; throws the failure, if any.
  void close();
  // The first failure of the writing thread ("cannot write FILE: ..."),
  // empty while there is none. Records handed over after it are dropped.
  std::string failure() const;
  std::int64_t committedSamples() const;
  const std::string& path() const { return path_; }

private:
  using Record = std::variant<RecordedSample, RecordedPopulations, RecordedEvent, RecordedSite>;
  void push(Record record);
  void writeLoop();
  struct Statements;
  void commit(std::deque<Record>& batch);
  void write(Statements& s, const Record& record);

  std::string path_;
  RecordingWriterOptions options_;
  std::unique_ptr<SqliteDb> db_;
  std::unique_ptr<Statements> statements_; // the writing thread's
  mutable std::mutex mutex_;               // guards the members below
  std::condition_variable wake_;
  std::deque<Record> waiting_;
  bool closing_ = false;
  std::string failure_;
  std::int64_t committed_ = 0;
  std::int64_t nextSample_ = 1, nextSite_ = 1, nextChange_ = 1;
  std::thread thread_;
};

// The statements that make a version-1 recording.
extern const char* const recordingSchemaSql;

} // namespace atlasmind::site
