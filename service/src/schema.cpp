/*
 * Creates the tables, brings older data folders up to the present columns, and offers the
 * key-value and time helpers that the rest of the service uses. The schema step can run at each
 * start: a table is created only when absent, and the column upgrade looks before it alters. The
 * meta table has to exist before the key-value functions are called, so the schema comes first. A
 * failing step returns its error at once and the steps after it do not run.
 */
#include "schema.h"

#include <chrono>
#include <ctime>

namespace ka::service {

namespace {

Result<bool> has_column(Database& db, const char* table, const char* column) {
  auto stmt = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, table).bind(2, column);
  return stmt->step();
}

// A token's family is the sign-in it descends from; a spent refresh token stays until it
// expires, so that a replay of it can be told from an unknown token. Data folders from before
// get the columns, each old token its own family.
Status add_token_families(Database& db) {
  // The check and the changes share one transaction. Stopped between the two ALTERs, a folder
  // would otherwise have family but not spent, and the next start would see family and skip the
  // rest.
  return in_transaction(db, [&]() -> Status {
    auto present = has_column(db, "tokens", "family");
    if (!present) return std::move(present).take_error();
    if (!*present) {
      // The new column gives old rows the same empty family, which would tie unrelated sign-ins
      // together. The UPDATE replaces it with the hash, which is the primary key and so differs
      // from row to row.
      if (auto status = db.exec("ALTER TABLE tokens ADD COLUMN family TEXT NOT NULL DEFAULT '';"
                                "ALTER TABLE tokens ADD COLUMN spent INTEGER NOT NULL DEFAULT 0;"
                                "UPDATE tokens SET family = hash;");
          !status)
        return status;
    }
    // Created here and not with the tables: in an older folder the family column exists only after
    // the step above.
    return db.exec("CREATE INDEX IF NOT EXISTS tokens_by_family ON tokens (family);");
  });
}

Status create_tables(Database& db) {
  // An existing table is left as it is, so a column added to this text reaches new folders only.
  // Older ones need an ALTER step as well, like the one in add_token_families.
  return db.exec(R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  public_id TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
  expires_at INTEGER NOT NULL,
  family TEXT NOT NULL DEFAULT '',
  spent INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY,
  product_id TEXT NOT NULL UNIQUE,
  slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  bundle_name TEXT NOT NULL,
  beta_only INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS releases (
  id INTEGER PRIMARY KEY,
  product INTEGER NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  version TEXT NOT NULL,
  platform TEXT NOT NULL,
  released_at TEXT NOT NULL,
  release_notes TEXT,
  beta INTEGER NOT NULL DEFAULT 0,
  package_file TEXT NOT NULL UNIQUE,
  sha256 TEXT NOT NULL,
  size INTEGER NOT NULL,
  UNIQUE (product, version, platform));
CREATE TABLE IF NOT EXISTS tickets (
  id INTEGER PRIMARY KEY,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  email TEXT NOT NULL,
  category TEXT NOT NULL,
  subject TEXT NOT NULL,
  message TEXT NOT NULL,
  status TEXT NOT NULL,
  app_version TEXT,
  platform TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ticket_replies (
  id INTEGER PRIMARY KEY,
  ticket_id INTEGER NOT NULL REFERENCES tickets(id) ON DELETE CASCADE,
  from_user INTEGER NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL);
)sql");
}

}  // namespace

Status create_schema(Database& db) {
  if (auto status = create_tables(db); !status) return status;
  return add_token_families(db);
}

// Three outcomes: an error, an empty optional for a key that was never stored, and the value.
// prepare_data_dir relies on telling the second from the third.
Result<std::optional<std::string>> meta_value(Database& db, const std::string& key) {
  auto stmt = db.prepare("SELECT value FROM meta WHERE key = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  return std::optional<std::string>(stmt->text(0));
}

Status set_meta(Database& db, const std::string& key, const std::string& value) {
  auto stmt = db.prepare(
      "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!stmt) return std::move(stmt).take_error();
  return stmt->bind(1, key).bind(2, value).run();
}

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string iso_time(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // The _r form writes into the caller's tm, so request threads do not share a result. With a
  // four-digit year the text has 20 characters and fits the buffer; 0 gives 1970-01-01T00:00:00Z.
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

}  // namespace ka::service
