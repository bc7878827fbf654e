/*
 * Loads, checks and saves the list of installed plugin records as one JSON file in the manager's
 * data folder. Text from disk goes through an event-driven reader that builds records while it
 * parses; a record handed in as ready-made JSON takes a separate path that uses the same field
 * table. An update takes the lock, reads the whole list, changes it in memory and writes the whole
 * list back. Reading and writing take no lock themselves, so code that changes the list must hold
 * it across both.
 */
#include "commands/engine/manifest.h"

#include <sys/stat.h>

#include <set>

#include "commands/base/atomic_file.h"
#include "commands/base/data_dirs.h"
#include "commands/base/file_lock.h"
#include "commands/base/file_read.h"
#include "commands/base/strict_json.h"
#include "commands/base/utf8.h"

namespace ka {
namespace {

constexpr const char* manifest_name = "installed.json";

// The values double as indexes into field_names and the seen arrays, so the order here must match
// field_names. unknown stays last: its value, 6, lies just past those arrays and must not be used
// as an index.
enum class Field { plugin_slug, version, installed_at, install_paths, package_path, beta_only, unknown };

constexpr const char* field_names[] = {"plugin_slug",   "version",      "installed_at",
                                       "install_paths", "package_path", "beta_only"};
constexpr int field_count = 6;

Field field_of(std::string_view key) {
  for (int i = 0; i < field_count; ++i) {
    if (key == field_names[i]) return static_cast<Field>(i);
  }
  return Field::unknown;
}

// beta_only may be left out, and the record then keeps its default for it.
bool is_required(Field field) { return field != Field::beta_only && field != Field::unknown; }

// What a value is, for type errors: `null`, integer `5`, string "x", sequence, map, ...
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

// Gives, for example, "invalid type: null, expected a string".
std::string type_error(const std::string& got, const char* expected) {
  return "invalid type: " + got + ", expected " + expected;
}

const char* expected_type(Field field) {
  switch (field) {
    case Field::install_paths:
      return "a sequence of strings";
    case Field::beta_only:
      return "a boolean";
    default:
      return "a string";
  }
}

// Names the first gap in field_names order: a record lacking both version and package_path is
// reported for version alone.
std::optional<std::string> missing_field(const bool (&seen)[field_count]) {
  for (int i = 0; i < field_count; ++i) {
    if (!seen[i] && is_required(static_cast<Field>(i)))
      return std::string("missing field `") + field_names[i] + "`";
  }
  return std::nullopt;
}

// Callers check the type first, because get() throws on a mismatch. They also fill install_paths
// themselves; unknown falls through without effect, which record_from_json relies on for extra
// keys.
void store(InstalledPluginRecord& record, Field field, const Json& value) {
  switch (field) {
    case Field::plugin_slug:
      record.plugin_slug = value.get<std::string>();
      break;
    case Field::version:
      record.version = value.get<std::string>();
      break;
    case Field::installed_at:
      record.installed_at = value.get<std::string>();
      break;
    case Field::package_path:
      record.package_path = value.get<std::string>();
      break;
    case Field::beta_only:
      record.beta_only = value.get<bool>();
      break;
    case Field::install_paths:
    case Field::unknown:
      break;
  }
}

// Reads the manifest straight from the parser's events, so every fault is reported where the
// parser stood when it saw it. Unknown keys (and whatever they hold) are skipped; a key given
// twice in any object is refused.
class ManifestReader {
 public:
  explicit ManifestReader(const ParseCursor& cursor) : cursor_(cursor) {}

  std::vector<InstalledPluginRecord> records;
  std::string error;

  // Each scalar event is wrapped as a Json value so that one function can do the type checks.
  // Returning false from a handler stops the parse.
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return scalar(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return scalar(Json(value)); }
  bool string(std::string& value) { return scalar(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return fault("unexpected binary value"); }

  bool start_object(std::size_t) {
    number_ = false;
    // Arrays push a key set too, though they have no keys, so that keys_ grows and shrinks in step
    // with the open containers and its last entry belongs to the innermost one.
    keys_.emplace_back();
    switch (expecting()) {
      case Expect::list:
        return fault(type_error("map", "a sequence of installed plugin records"));
      case Expect::record:
        frames_.push_back(Frame::record);
        // Both the record and its seen flags start afresh, otherwise a field missing here could
        // pass on the strength of the record before it.
        current_ = InstalledPluginRecord{};
        std::fill(std::begin(seen_), std::end(seen_), false);
        return true;
      case Expect::field:
        return fault(type_error("map", expected_type(field_)));
      case Expect::path:
        return fault(type_error("map", "a string"));
      case Expect::anything:
        frames_.push_back(Frame::skipped);
        return true;
    }
    return true;
  }

  bool key(std::string& key) {
    number_ = false;
    // Checked before the field lookup, so duplicates inside skipped values are refused as well.
    if (!keys_.back().insert(key).second) return fault("duplicate field `" + utf8::make_valid(key) + "`");
    // Keys inside a skipped object must leave field_ alone: in {"x": {"version": 1}} the inner key
    // is not the record's version, and the 1 is accepted as part of a skipped value.
    if (frames_.back() == Frame::record) field_ = field_of(key);
    return true;
  }

  bool end_object() {
    number_ = false;
    keys_.pop_back();
    Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::record) {
      // Missing fields can be known only at the closing brace, so that is where the reported
      // position lies.
      if (auto missing = missing_field(seen_)) return fault(*missing);
      records.push_back(std::move(current_));
    }
    return true;
  }

  bool start_array(std::size_t) {
    number_ = false;
    keys_.emplace_back();
    switch (expecting()) {
      case Expect::list:
        frames_.push_back(Frame::list);
        return true;
      case Expect::record:
        return fault(type_error("sequence", "an installed plugin record"));
      case Expect::field:
        // install_paths is the one known field that may hold an array.
        if (field_ != Field::install_paths) return fault(type_error("sequence", expected_type(field_)));
        frames_.push_back(Frame::paths);
        current_.install_paths.clear();
        return true;
      case Expect::path:
        return fault(type_error("sequence", "a string"));
      case Expect::anything:
        frames_.push_back(Frame::skipped);
        return true;
    }
    return true;
  }

  bool end_array() {
    number_ = false;
    keys_.pop_back();
    Frame frame = frames_.back();
    frames_.pop_back();
    // Marked when the array closes, so an empty list counts as present.
    if (frame == Frame::paths) seen_[static_cast<int>(Field::install_paths)] = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& exception) {
    // Keeps a more precise reason that fault() has already recorded.
    if (error.empty()) error = json_error_text(exception);
    return false;
  }

 private:
  enum class Frame { list, record, paths, skipped };
  enum class Expect { list, record, field, path, anything };

  // Derives what the next value must be from the innermost open container. With nothing open it
  // must be the outer list; directly inside a record it depends on the last key, and below a
  // skipped value everything goes.
  Expect expecting() const {
    if (frames_.empty()) return Expect::list;
    switch (frames_.back()) {
      case Frame::list:
        return Expect::record;
      case Frame::record:
        return field_ == Field::unknown ? Expect::anything : Expect::field;
      case Frame::paths:
        return Expect::path;
      case Frame::skipped:
        return Expect::anything;
    }
    return Expect::anything;
  }

  bool scalar(const Json& value) {
    // Set before any check, because fault() passes it on when it asks the cursor for the position.
    // A number has no closing mark, so its end shows only at the character after it.
    number_ = value.is_number();
    switch (expecting()) {
      case Expect::list:
        return fault(type_error(describe(value), "a sequence of installed plugin records"));
      case Expect::record:
        return fault(type_error(describe(value), "an installed plugin record"));
      case Expect::field: {
        // null fits neither type, so "beta_only": null is refused even though the key may be
        // absent.
        bool fits = field_ == Field::beta_only ? value.is_boolean() : value.is_string();
        // The extra test is needed because "install_paths": "x" passes the string check above, yet
        // only an array is allowed there.
        if (field_ == Field::install_paths || !fits)
          return fault(type_error(describe(value), expected_type(field_)));
        store(current_, field_, value);
        seen_[static_cast<int>(field_)] = true;
        return true;
      }
      case Expect::path:
        if (!value.is_string()) return fault(type_error(describe(value), "a string"));
        current_.install_paths.push_back(value.get<std::string>());
        return true;
      case Expect::anything:
        return true;
    }
    return true;
  }

  // Records the reason with the parser's position and returns false, so a handler can report and
  // stop in one statement.
  bool fault(const std::string& reason) {
    error = reason + cursor_.here(number_);
    return false;
  }

  const ParseCursor& cursor_;
  // Open containers from the outer list inwards; empty before the list starts and after it ends.
  std::vector<Frame> frames_;
  std::vector<std::set<std::string>> keys_;
  // Meaningful only between the start and end of a record, like seen_; it moves into records once
  // complete.
  InstalledPluginRecord current_;
  // The last key read directly inside a record, which decides how the next value is checked.
  Field field_ = Field::unknown;
  bool seen_[field_count] = {};
  bool number_ = false;  // the last event was a number
};

Result<std::filesystem::path> manifest_path() {
  auto folder = manager_data_dir();
  if (!folder) return std::move(folder).take_error();
  return *folder / manifest_name;
}

}  // namespace

Json record_to_json(const InstalledPluginRecord& record) {
  Json object = Json::object();
  object["plugin_slug"] = record.plugin_slug;
  object["version"] = record.version;
  object["installed_at"] = record.installed_at;
  object["install_paths"] = record.install_paths;
  object["package_path"] = record.package_path;
  object["beta_only"] = record.beta_only;
  return object;
}

Json records_to_json(const std::vector<InstalledPluginRecord>& records) {
  Json list = Json::array();
  for (const auto& record : records) list.push_back(record_to_json(record));
  return list;
}

// Applies the reader's type and required-field rules to a value already in memory. There is no
// text position to give, so the message names the field instead: a version of 5 yields "invalid
// type: integer `5`, expected a string for `version`". Returns nothing when the record is good.
std::optional<std::string> check_installed_record(const Json& value) {
  if (!value.is_object()) return type_error(describe(value), "an installed plugin record");
  bool seen[field_count] = {};
  for (const auto& [key, item] : value.items()) {
    Field field = field_of(key);
    if (field == Field::unknown) continue;
    bool fits = field == Field::beta_only       ? item.is_boolean()
                : field == Field::install_paths ? item.is_array()
                                                : item.is_string();
    if (!fits) return type_error(describe(item), expected_type(field)) + " for `" + key + "`";
    if (field == Field::install_paths) {
      for (const auto& path : item) {
        if (!path.is_string()) return type_error(describe(path), "a string") + " in `install_paths`";
      }
    }
    seen[static_cast<int>(field)] = true;
  }
  return missing_field(seen);
}

// The check runs first, so the get() calls below meet only types they can convert.
Result<InstalledPluginRecord> record_from_json(const Json& value) {
  if (auto reason = check_installed_record(value)) return fail(*reason);
  InstalledPluginRecord record;
  for (const auto& [key, item] : value.items()) {
    Field field = field_of(key);
    if (field == Field::install_paths)
      record.install_paths = item.get<std::vector<std::string>>();
    else
      store(record, field, item);
  }
  return record;
}

// The reader keeps a reference to the cursor, so the cursor must be declared first and outlive it.
// Records completed before a fault are dropped with the reader; the caller gets the full list or
// an error.
Result<std::vector<InstalledPluginRecord>> parse_manifest(std::string_view text) {
  ParseCursor cursor(text);
  ManifestReader reader(cursor);
  if (!cursor.parse(reader)) return fail(reader.error.empty() ? "invalid JSON" : reader.error);
  return std::move(reader.records);
}

Result<std::string> serialize_manifest(const std::vector<InstalledPluginRecord>& records) {
  // dump() throws on strings that are not valid UTF-8; this turns it into an ordinary failure.
  try {
    return records_to_json(records).dump(2);
  } catch (const Json::exception& error) {
    return fail(json_error_text(error));
  }
}

// No file, or one holding only whitespace, means nothing is installed and gives an empty list;
// damaged text is an error, so callers can tell the two apart.
Result<std::vector<InstalledPluginRecord>> read_manifest() {
  auto path = manifest_path();
  if (!path) return std::move(path).take_error();
  struct stat status;
  if (::stat(path->c_str(), &status) != 0) return std::vector<InstalledPluginRecord>{};
  auto text = read_file_if_exists(*path);
  if (!text) return fail("failed to read installed manifest: " + text.error());
  if (text->has_value() && !utf8::is_valid(**text))
    return fail("failed to read installed manifest: the file is not valid UTF-8 text");
  if (!text->has_value() || utf8::trim_whitespace(**text).empty())
    return std::vector<InstalledPluginRecord>{};
  auto records = parse_manifest(**text);
  if (!records) return fail("failed to parse installed manifest: " + records.error());
  return records;
}

// Locks a file of its own beside the manifest, installed.json.lock, rather than the manifest.
Result<FileLock> lock_manifest() {
  auto path = manifest_path();
  if (!path) return std::move(path).take_error();
  std::filesystem::path lock = *path;
  lock += ".lock";
  auto held = lock_file(lock, false);
  if (!held) return fail("failed to lock installed manifest: " + held.error());
  return held;
}

Status write_manifest(const std::vector<InstalledPluginRecord>& records) {
  auto path = manifest_path();
  if (!path) return std::move(path).take_error();
  // Serialized in full before the file is touched, so a record that cannot be encoded leaves the
  // old manifest as it was.
  auto bytes = serialize_manifest(records);
  if (!bytes) return fail("failed to serialize installed manifest: " + bytes.error());
  auto written = write_file_atomic(*path, *bytes);
  if (!written) return fail("failed to write installed manifest: " + written.error());
  return {};
}

// The slug is the identity, compared exactly. A match is replaced where it stands, keeping the
// list order; a new slug goes to the end.
void upsert_record(std::vector<InstalledPluginRecord>& records, InstalledPluginRecord entry) {
  for (auto& record : records) {
    if (record.plugin_slug == entry.plugin_slug) {
      record = std::move(entry);
      // entry has been moved from, so the loop must not go on comparing with it.
      return;
    }
  }
  records.push_back(std::move(entry));
}

Result<Json> get_installed_manifest_command(const CommandCall&) {
  auto records = read_manifest();
  if (!records) return std::move(records).take_error();
  return records_to_json(*records);
}

Result<Json> upsert_installed_plugin_command(const CommandCall& call) {
  // Checked before locking, so a bad entry fails without waiting for the lock.
  auto entry = record_from_json(call.args.at("entry"));
  if (!entry) return std::move(entry).take_error();
  // Held until the function returns: if it covered only the write, two updates could read the same
  // list and the later one would lose the other's record.
  auto lock = lock_manifest();
  if (!lock) return std::move(lock).take_error();
  // A manifest that cannot be read is never overwritten.
  auto records = read_manifest();
  if (!records) return std::move(records).take_error();
  upsert_record(*records, std::move(*entry));
  auto written = write_manifest(*records);
  if (!written) return std::move(written).take_error();
  return Json(nullptr);
}

}  // namespace ka
