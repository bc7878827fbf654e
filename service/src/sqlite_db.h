#pragma once
// A thin RAII layer over libsqlite3. Every query goes through a prepared statement with bound
// values; no caller ever pastes input into SQL text.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/base/result.h"

namespace ka::service {

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t number);
  Statement& bind_null(int index);
  Statement& bind_optional(int index, const std::optional<std::string>& text);

  // Next row: true while a row is there, false at the end; failures as an error.
  Result<bool> step();
  Status run();  // steps to the end, for statements without rows

  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int64_t number(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);
  ~Database();

  Status exec(const char* sql);  // fixed SQL text only (schema, transactions)
  Result<Statement> prepare(std::string_view sql);
  int64_t last_insert_id() const;
  int changes() const;

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// Runs fn inside BEGIN IMMEDIATE ... COMMIT, rolling back when it fails.
template <class Fn>
Status in_transaction(Database& db, Fn&& fn) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return begun;
  Status status = fn();
  if (!status) {
    (void)db.exec("ROLLBACK");
    return status;
  }
  return db.exec("COMMIT");
}

}  // namespace ka::service
