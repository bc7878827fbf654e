/*
 * Stores the two chosen plug-in folders as JSON and resolves them into the folders to use. Reading
 * runs from read_config through parse_config and falls back to an empty choice on failure; writing
 * runs through serialize_config to an atomic replace and reports its failures.
 * install_folders_in_use joins the stored choice with the home folder by way of apply_folder_rule.
 * Nothing is cached here, so a successful set shows in the next get.
 */
#include "commands/shell/install_config.h"

#include <sys/stat.h>

#include "commands/base/atomic_file.h"
#include "commands/base/data_dirs.h"
#include "commands/base/file_read.h"
#include "commands/base/strict_json.h"

namespace ka {
namespace {

constexpr const char* config_name = "config.json";

// A string, or nothing for null; false when the value is neither.
bool read_path_value(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  // A missing key and an explicit null both leave `out` untouched, and both count as success.
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

Json path_value(const std::optional<std::string>& path) { return path ? Json(*path) : Json(nullptr); }

}  // namespace

std::optional<ManagerConfig> parse_config(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value || !value->is_object()) return std::nullopt;
  ManagerConfig config;
  // One value of the wrong type discards the whole file: with "/a" for the first key and 5 for the
  // second, the good first path is dropped too.
  if (!read_path_value(*value, "custom_vst3_path", config.custom_vst3_path)) return std::nullopt;
  if (!read_path_value(*value, "custom_au_path", config.custom_au_path)) return std::nullopt;
  return config;
}

ManagerConfig read_config() {
  auto folder = manager_config_dir();
  if (!folder) return {};
  auto file = *folder / config_name;
  struct stat status;
  if (::stat(file.c_str(), &status) != 0) return {};
  auto text = read_file_if_exists(file);
  // There are two layers: the outer one is empty after a read error, the inner one when there is
  // no file.
  if (!text || !text->has_value()) return {};
  return parse_config(**text).value_or(ManagerConfig{});
}

Result<std::string> serialize_config(const ManagerConfig& config) {
  Json object = Json::object();
  object["custom_vst3_path"] = path_value(config.custom_vst3_path);
  object["custom_au_path"] = path_value(config.custom_au_path);
  // dump throws on a string that is not valid UTF-8, so such a path becomes an error before the
  // file is touched.
  try {
    return object.dump(2);
  } catch (const Json::exception& error) {
    return fail(json_error_text(error));
  }
}

Status write_config(const ManagerConfig& config) {
  auto bytes = serialize_config(config);
  if (!bytes) return fail("failed to serialize config: " + bytes.error());
  auto folder = manager_config_dir();
  if (!folder) return std::move(folder).take_error();
  auto written = write_file_atomic(*folder / config_name, *bytes);
  if (!written) return fail("failed to write config: " + written.error());
  return {};
}

InstallFolders apply_folder_rule(const ManagerConfig& config, const std::string& home,
                                 const PlatformProfile& profile) {
  std::filesystem::path base(home);
  // With home "/home/u", the default ".vst3" and no custom folder, this gives "/home/u/.vst3".
  InstallFolders folders{config.custom_vst3_path.value_or((base / profile.default_vst3).string()), {}};
  if (profile.default_au != nullptr)
    folders.au = config.custom_au_path.value_or((base / profile.default_au).string());
  return folders;
}

Result<InstallFolders> install_folders_in_use() {
  ManagerConfig config = read_config();
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return apply_folder_rule(config, home->string());
}

// Despite the name: the folders in use, custom where set.
Result<Json> get_default_install_paths_command(const CommandCall&) {
  auto folders = install_folders_in_use();
  if (!folders) return std::move(folders).take_error();
  Json au = Json::array();
  // Without Audio Units the caller gets an empty list, not a list holding an empty string.
  if (active_profile().default_au != nullptr) au.push_back(folders->au);
  return Json{{"vst3", Json::array({folders->vst3})}, {"au", std::move(au)}};
}

Result<Json> set_custom_install_paths_command(const CommandCall& call) {
  // The stored file is not read first: both fields come from this call, and the earlier choice is
  // replaced as a whole.
  ManagerConfig config{call.nullable_string_arg("vst3Path"), call.nullable_string_arg("auPath")};
  auto written = write_config(config);
  if (!written) return std::move(written).take_error();
  return Json(nullptr);
}

}  // namespace ka
