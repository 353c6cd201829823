// Read connections of a history store, one per querying thread at a time,
// kept for the next query instead of opened each time.
#pragma once

#include "SqliteDb.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace atlasmind::site {

class HistoryReaders
{
public:
  explicit HistoryReaders(std::string path) : path_(std::move(path)) {}

  // A connection for the caller alone, back in the pool when the lease ends.
  class Lease
  {
  public:
    Lease(HistoryReaders& pool, std::unique_ptr<SqliteDb> db) : pool_(pool), db_(std::move(db)) {}
    ~Lease() { pool_.giveBack(std::move(db_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteDb& db() { return *db_; }

  private:
    HistoryReaders& pool_;
    std::unique_ptr<SqliteDb> db_;
  };
  Lease lease();

private:
  void giveBack(std::unique_ptr<SqliteDb> db);

  std::string path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqliteDb>> idle_;
};

} // namespace atlasmind::site
