#pragma once
// The installed-plugin manifest: "installed.json" in the manager data folder, one record per
// installed plug-in, in insertion order.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/base/file_lock.h"
#include "commands/base/json.h"
#include "commands/base/result.h"
#include "commands/dispatch/command.h"

namespace ka {

struct InstalledPluginRecord {
  std::string plugin_slug;
  std::string version;
  std::string installed_at;
  std::vector<std::string> install_paths;
  std::string package_path;
  bool beta_only = false;
};

// The records in file order; a missing or blank file is an empty list.
// "failed to read installed manifest: ..." (also for text that is not UTF-8), "failed to parse installed
// manifest: ..." (the reason names what was wrong with its line and column), or the data folder's error.
Result<std::vector<InstalledPluginRecord>> read_manifest();

// Held around every read-change-write of the manifest, so that writers in other processes
// (the CLI beside the window) never drop each other's records: "installed.json.lock" beside it.
// "failed to lock installed manifest: ...", or the data folder's error.
Result<FileLock> lock_manifest();

// Replaces installed.json whole. "failed to serialize installed manifest: ...",
// "failed to write installed manifest: ...", or the data folder's error.
Status write_manifest(const std::vector<InstalledPluginRecord>& records);

// Parses manifest text (any layout). The error is the reason alone, without the
// "failed to parse installed manifest: " prefix.
Result<std::vector<InstalledPluginRecord>> parse_manifest(std::string_view text);

// The file's exact bytes: two-space indent, all six keys in order, "[]" when empty.
Result<std::string> serialize_manifest(const std::vector<InstalledPluginRecord>& records);

// A record as a JSON object with the six keys in order.
Json record_to_json(const InstalledPluginRecord& record);
Json records_to_json(const std::vector<InstalledPluginRecord>& records);

// Why value is not an InstalledPluginRecord (missing field, wrong type), or nothing when it is.
// Unknown keys are allowed. Suits arg_object("entry", check_installed_record).
std::optional<std::string> check_installed_record(const Json& value);

// Converts a value that check_installed_record accepted (or fails with its reason).
Result<InstalledPluginRecord> record_from_json(const Json& value);

// Replaces the first record with the entry's slug in place, or appends the entry.
void upsert_record(std::vector<InstalledPluginRecord>& records, InstalledPluginRecord entry);

// The commands' handlers (rows in command_table.cpp).
Result<Json> get_installed_manifest_command(const CommandCall& call);
Result<Json> upsert_installed_plugin_command(const CommandCall& call);  // {"entry"}

}  // namespace ka
