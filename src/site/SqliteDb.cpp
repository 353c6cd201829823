/*
 * Runs SQL on one SQLite connection through objects whose lifetimes close what they hold: the
 * connection, a prepared statement, a transaction or a read snapshot. A caller opens the database,
 * prepares a statement on it, binds, steps through rows, reads columns and resets for reuse.
 * exec() and step() share one retry rule for locks. Statements and transactions keep a reference
 * to the connection object, so it must outlive them.
 */
#include "SqliteDb.h"

#include "SiteError.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace atlasmind::site {

SqliteDb::SqliteDb(const std::string& path, bool create)
  : SqliteDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0))
{
}

SqliteDb::SqliteDb(const std::string& path, ReadOnly) : SqliteDb(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) {}

SqliteDb::SqliteDb(const std::string& path, int flags) : path_(path)
{
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and that handle holds the
    // message; it is copied before the close. The throw leaves the constructor unfinished, so the
    // destructor will not do this cleanup.
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open " + path + ": " + why);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
}

SqliteDb::~SqliteDb()
{
  sqlite3_close(db_);
}

// SQLite does not always wait for a lock that another process holds (a
// change of journal mode, a schema being created, a deadlock it foresees):
// such a statement is tried again for as long as the busy timeout, so that
// two processes opening one file at once (a restart that overlaps the old
// process) both go on.
void SqliteDb::exec(const std::string& sql)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    const std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    // With extended codes on, the low byte is the basic code: SQLITE_BUSY_SNAPSHOT, 517, gives 517
    // & 0xff = 5, SQLITE_BUSY.
    const int base = rc & 0xff;
    if ((base != SQLITE_BUSY && base != SQLITE_LOCKED) || std::chrono::steady_clock::now() > deadline)
      throw Error(path_ + ": " + why);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::int64_t SqliteDb::lastInsertId() const
{
  return sqlite3_last_insert_rowid(db_);
}

void SqliteDb::fail(const std::string& what) const
{
  throw Error(path_ + ": " + what + ": " + sqlite3_errmsg(db_));
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) : db_(db)
{
  if (sqlite3_prepare_v3(db.handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
    db.fail("cannot prepare a statement");
}

SqliteStatement::~SqliteStatement()
{
  sqlite3_finalize(stmt_);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::string& text)
{
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    db_.fail("cannot bind a value");
  return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int index, const void* data, std::size_t size)
{
  if (sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT) != SQLITE_OK) db_.fail("cannot bind a value");
  return *this;
}

// A first step that meets a lock SQLite did not wait for is tried again, as
// exec() does; one in the middle of the rows is not (it would start them over).
bool SqliteStatement::step()
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
      midway_ = true;
      return true;
    }
    if (rc == SQLITE_DONE) {
      midway_ = false;
      return false;
    }
    const std::string why = sqlite3_errmsg(db_.handle());
    // Resetting keeps the bindings, so another try runs with the same parameters.
    sqlite3_reset(stmt_);
    const int base = rc & 0xff;
    const bool again = !midway_ && (base == SQLITE_BUSY || base == SQLITE_LOCKED);
    midway_ = false;
    if (!again || std::chrono::steady_clock::now() > deadline) throw Error(db_.path() + ": " + why);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void SqliteStatement::run()
{
  while (step()) {}
  reset();
}

void SqliteStatement::reset()
{
  midway_ = false;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t SqliteStatement::integer(int column) const
{
  return sqlite3_column_int64(stmt_, column);
}

double SqliteStatement::real(int column) const
{
  return sqlite3_column_double(stmt_, column);
}

std::string SqliteStatement::text(int column) const
{
  // The text is fetched before its length, since fetching may convert the value and change the
  // byte count. SQL NULL becomes an empty string; isNull() tells the two apart.
  const auto* p = sqlite3_column_text(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p),
                         static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

// The bytes belong to SQLite and last only until the statement steps, resets or is finalized. A
// blob of length zero also gives a null pointer.
const unsigned char* SqliteStatement::blob(int column, std::size_t& size) const
{
  const void* p = sqlite3_column_blob(stmt_, column);
  size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
  return static_cast<const unsigned char*>(p);
}

bool SqliteStatement::isNull(int column) const
{
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

SqliteTransaction::SqliteTransaction(SqliteDb& db) : db_(db)
{
  // Taking the write lock here puts the waiting in exec()'s retries, before any work is done, not
  // at the first write.
  db_.exec("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
  // Calls SQLite directly because exec() can throw, which a destructor must not do while an
  // exception is unwinding.
  if (open_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded; after a failed one open_ stays true and the destructor
  // rolls back.
  open_ = false;
}

SqliteSnapshot::SqliteSnapshot(SqliteDb& db) : db_(db)
{
  // A plain BEGIN is deferred: the snapshot is fixed by the first read, not by this line.
  db_.exec("BEGIN");
}

SqliteSnapshot::~SqliteSnapshot()
{
  sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace atlasmind::site
