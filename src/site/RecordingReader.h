// Reads a recording: checks that the file is one and of a schema this
// program knows, then hands out its rows in order.
#pragma once

#include "Recording.h"

#include <functional>
#include <memory>
#include <optional>

namespace atlasmind::site {

class SqliteDb;

struct RecordingSummary
{
  std::int64_t samples = 0;
  std::int64_t firstNs = 0, lastNs = 0; // received times of the first and last sample
  std::int64_t minPersons = 0, medianPersons = 0, maxPersons = 0;
  std::int64_t sites = 0, populationChanges = 0, events = 0, reloads = 0;
  std::int64_t areas = 0; // of the last site
};

class RecordingReader
{
public:
  // Throws Error when `path` cannot be opened, is no recording, or was
  // written with a newer schema than recordingSchemaVersion.
  explicit RecordingReader(const std::string& path);
  ~RecordingReader();
  RecordingReader(const RecordingReader&) = delete;
  RecordingReader& operator=(const RecordingReader&) = delete;

  const std::string& path() const { return path_; }
  int version() const { return version_; }
  std::map<std::string, std::string> about();
  RecordingSummary summary();

  // Each sample received in [fromNs, untilNs], in arrival order, until
  // `each` returns false.
  void samples(const std::function<bool(const RecordedSample&)>& each, std::int64_t fromNs = INT64_MIN,
               std::int64_t untilNs = INT64_MAX);
  void populations(const std::function<bool(const RecordedPopulations&)>& each);
  void events(const std::function<bool(const RecordedEvent&)>& each);
  std::vector<RecordedSite> sites();

private:
  std::string path_;
  std::unique_ptr<SqliteDb> db_;
  int version_ = 0;
};

} // namespace atlasmind::site
