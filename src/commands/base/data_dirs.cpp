#include "commands/base/data_dirs.h"

#include <cstdlib>
#include <system_error>

#include "commands/base/build_settings.h"
#include "commands/base/utf8.h"

namespace ka {
namespace {

const char* process_env(const char* name) { return std::getenv(name); }

Result<std::filesystem::path> active_folder(const FolderRule& rule) {
  return profile_folder(rule, process_env);
}

Result<std::filesystem::path> created(Result<std::filesystem::path> dir) {
  if (!dir) return dir;
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) return fail("failed to create manager data directory: " + error.message());
  return dir;
}

}  // namespace

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  // A home that is not text could be neither shown nor recorded: it counts as missing.
  if (home == nullptr || !utf8::is_valid(home)) return fail("HOME is not set");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> profile_folder(const FolderRule& rule, const EnvLookup& env) {
  std::filesystem::path base;
  const char* xdg = rule.xdg_variable != nullptr ? env(rule.xdg_variable) : nullptr;
  if (xdg != nullptr && xdg[0] == '/' && utf8::is_valid(xdg)) {
    base = xdg;
  } else {
    const char* home = env("HOME");
    if (home == nullptr || !utf8::is_valid(home)) return fail("HOME is not set");
    base = std::filesystem::path(home) / rule.home_base;
  }
  if (rule.leaf == FolderRule::Leaf::identifier) return base / settings::app_identifier;
  return base / "KestruneAudio" / "Manager";
}

Result<std::filesystem::path> manager_data_dir() { return created(active_folder(active_profile().data)); }

Result<std::filesystem::path> manager_config_dir() { return created(active_folder(active_profile().config)); }

Result<std::filesystem::path> log_dir() { return active_folder(active_profile().logs); }

Result<std::filesystem::path> app_support_dir() { return active_folder(active_profile().app_support); }

Result<std::filesystem::path> temp_root() {
  // Taken as given, even when it does not exist yet: silently falling back to the shared /tmp
  // would put the work folders where the user did not want them.
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir == nullptr || *tmpdir == '\0') return std::filesystem::path("/tmp");
  if (!utf8::is_valid(tmpdir)) return fail("TMPDIR is not valid UTF-8 text");
  return std::filesystem::path(tmpdir);
}

Result<std::filesystem::path> work_root() {
  auto temp = temp_root();
  if (!temp) return std::move(temp).take_error();
  return *temp / "kestrune-manager";
}

}  // namespace ka
