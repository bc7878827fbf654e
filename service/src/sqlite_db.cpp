/*
 * Wraps a SQLite connection and its prepared statements in owning objects, and turns failing
 * opens, SQL runs, prepares and steps into error results. A Database is opened once and hands out
 * Statements that borrow its connection, so each Statement has to be destroyed before its
 * Database. Callers bind values first, with indexes from 1, then call step() or run(), and read
 * columns, with indexes from 0, only while step() has returned true.
 */
#include "sqlite_db.h"

namespace ka::service {

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
  // The emptied source skips finalize in its destructor, so the handle is released exactly once.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller may bind a
  // temporary string.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t number) {
  sqlite3_bind_int64(stmt_, index, number);
  return *this;
}

Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Statement& Statement::bind_optional(int index, const std::optional<std::string>& text) {
  return text ? bind(index, *text) : bind_null(index);
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(std::string("database error: ") + sqlite3_errmsg(db_));
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::move(row).take_error();
    if (!*row) return {};
  }
}

std::string Statement::text(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  if (value == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(value),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  // Tells SQL NULL from an empty string, which text() alone returns as the same value.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

int64_t Statement::number(int column) const { return sqlite3_column_int64(stmt_, column); }

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    // A failed open can still leave a handle to release; its message is copied out first because
    // closing invalidates it.
    sqlite3_close(handle);
    return fail("failed to open database: " + reason);
  }
  // Requests, the admin commands and a second server share the file: wait for locks a while.
  sqlite3_busy_timeout(handle, 5000);
  std::unique_ptr<Database> db(new Database(handle));
  if (auto wal = db->exec("PRAGMA journal_mode=WAL"); !wal) return std::move(wal).take_error();
  // SQLite keeps this setting per connection, so it has to be repeated at each open.
  if (auto fk = db->exec("PRAGMA foreign_keys=ON"); !fk) return std::move(fk).take_error();
  return db;
}

Database::~Database() { sqlite3_close(db_); }

Status Database::exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return fail("database error: " + reason);
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return fail(std::string("database error: ") + sqlite3_errmsg(db_));
  return Statement(db_, stmt);
}

int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

}  // namespace ka::service
