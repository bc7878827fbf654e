#pragma once
// The tables of the service's one SQLite file and its small key-value table.

#include <optional>
#include <string>

#include "commands/base/result.h"
#include "sqlite_db.h"

namespace ka::service {

Status create_schema(Database& db);
Result<std::optional<std::string>> meta_value(Database& db, const std::string& key);
Status set_meta(Database& db, const std::string& key, const std::string& value);

int64_t unix_now();
std::string iso_time(int64_t unix_seconds);  // 2026-01-31T12:00:00Z

}  // namespace ka::service
