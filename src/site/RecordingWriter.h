// Writes a recording. Callers on any thread hand records over in constant
// time; a thread of the writer's own turns each batch into rows (positions
// packed and spelt out) while another commits the batch before, so that
// neither a slow disk nor a large sample holds up the thread that received
// a sample.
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
  // A sample with its positions as the row holds them.
  struct EncodedSample
  {
    std::int64_t id, receivedNs, tmSec, tmNsec, persons;
    std::string positions, positionsText;
  };
  using Record = std::variant<RecordedSample, EncodedSample, RecordedPopulations, RecordedEvent, RecordedSite>;
  // Queues `record`, numbered from *next when given.
  void push(Record record, std::int64_t* next);
  void encodeLoop();
  void encode(std::deque<Record>& batch) const;
  void writeLoop();
  struct Statements;
  void commit(std::deque<Record>& batch);
  void write(Statements& s, const Record& record);

  std::string path_;
  RecordingWriterOptions options_;
  std::unique_ptr<SqliteDb> db_;
  std::unique_ptr<Statements> statements_; // the writing thread's
  mutable std::mutex mutex_;               // guards the members below
  std::condition_variable wake_;           // the encoder: records wait, or closing
  std::condition_variable ready_;          // the writer: a batch is encoded, or the encoder is done
  std::deque<Record> waiting_;
  std::deque<std::deque<Record>> encoded_;
  bool closing_ = false, encoderDone_ = false;
  std::string failure_;
  std::int64_t committed_ = 0;
  std::int64_t nextSample_ = 1, nextSite_ = 1, nextChange_ = 1;
  std::thread encoder_, writer_;
};

// The statements that make a version-1 recording.
extern const char* const recordingSchemaSql;

} // namespace atlasmind::site
