// A thin owner of an SQLite connection and its prepared statements: closes
// what it opened on every path and turns failures into Error with the file's
// name and SQLite's own words.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace atlasmind::site {

class SqliteDb
{
public:
  // Opens (creating when `create`) the file; throws Error naming it.
  SqliteDb(const std::string& path, bool create);
  // Opens an existing file for reading only (a recording being written
  // stays as its writer leaves it).
  struct ReadOnly
  {};
  static constexpr ReadOnly readOnly{};
  SqliteDb(const std::string& path, ReadOnly);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }
  void exec(const std::string& sql);
  std::int64_t lastInsertId() const;
  // Throws Error: "<file>: <what>: <SQLite's message>".
  [[noreturn]] void fail(const std::string& what) const;

private:
  SqliteDb(const std::string& path, int flags);

  sqlite3* db_ = nullptr;
  std::string path_;
};

class SqliteStatement
{
public:
  SqliteStatement(SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Binds parameters from 1 on; each returns *this.
  SqliteStatement& bind(int index, std::int64_t value);
  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, const std::string& text);
  SqliteStatement& bindBlob(int index, const void* data, std::size_t size);
  // True while there is a row; false when done. Throws Error on failure.
  bool step();
  // step() for a statement that returns no row, then reset().
  void run();
  void reset();

  std::int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  const unsigned char* blob(int column, std::size_t& size) const;
  bool isNull(int column) const;

private:
  SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool midway_ = false; // rows already returned since the last reset
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class SqliteTransaction
{
public:
  explicit SqliteTransaction(SqliteDb& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

private:
  SqliteDb& db_;
  bool open_ = true;
};

// A read transaction: one snapshot of the file for everything read in it.
class SqliteSnapshot
{
public:
  explicit SqliteSnapshot(SqliteDb& db);
  ~SqliteSnapshot();
  SqliteSnapshot(const SqliteSnapshot&) = delete;
  SqliteSnapshot& operator=(const SqliteSnapshot&) = delete;

private:
  SqliteDb& db_;
};

} // namespace atlasmind::site
