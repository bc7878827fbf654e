/*
 * Switches start at login on and off by writing or removing one desktop entry file. Enabling,
 * disabling and querying all take the path from autostart_file, so they agree on which file
 * counts. The command handlers at the end wrap these functions for the dispatcher, passing errors
 * on and returning null when a change succeeds.
 */
#include "lib/services/autostart.h"

#include <stdlib.h>

#include "commands/base/atomic_file.h"
#include "commands/base/build_settings.h"
#include "commands/base/data_dirs.h"
#include "commands/base/platform_profile.h"
#include "lib/app/own_executable.h"

namespace ka {
namespace {

// Exec quoting: every argument in double quotes with ", `, $ and \ escaped; then the
// string-value escape doubles each backslash, and % becomes %%.
std::optional<std::string> exec_argument(const std::string& argument) {
  // Two passes in a fixed order: the second must also double the backslashes added by the first.
  // For example, a$b% becomes "a\$b%" and then "a\\$b%%".
  std::string quoted = "\"";
  for (char c : argument) {
    // A line break would end the Exec line and let the rest be read as another key.
    if (c == '\n' || c == '\r' || c == '\0') return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '%')
      escaped += "%%";
    else
      escaped += c;
  }
  return escaped;
}

// Carries its own line end, so an empty result leaves no blank line in the entry.
std::string icon_line(const PlatformProfile& profile) {
  if (!profile.desktop_entries_by_identifier) return "";
  return "Icon=" + std::string(settings::app_identifier) + "\n";
}

}  // namespace

Result<std::filesystem::path> autostart_file(const PlatformProfile& profile) {
  std::filesystem::path config;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls back to .config in the home directory; only then can a
  // missing home cause an error.
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    auto home = home_dir();
    if (!home) return std::move(home).take_error();
    config = *home / ".config";
  }
  // Named after the application identifier where the installed desktop entry is, so desktops
  // recognise the two as one application.
  const char* name =
      profile.desktop_entries_by_identifier ? settings::app_identifier : settings::product_name;
  // The suffix is appended to the string, so dots within the name are kept.
  return config / "autostart" / (std::string(name) + ".desktop");
}

// Each argument is quoted separately and joined by spaces, so a space inside one does not split
// it. One that cannot be quoted fails the whole entry.
Result<std::string> autostart_entry(const std::filesystem::path& executable,
                                    const std::vector<std::string>& args, const PlatformProfile& profile) {
  std::string exec;
  auto program = exec_argument(executable.string());
  if (!program) return fail("executable path cannot be written into an autostart entry");
  exec = *program;
  for (const auto& arg : args) {
    auto quoted = exec_argument(arg);
    if (!quoted) return fail("argument cannot be written into an autostart entry");
    exec += " " + *quoted;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(settings::product_name) +
         "\n"
         "Exec=" +
         exec + "\n" + icon_line(profile) +
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status enable_autostart() {
  auto file = autostart_file();
  if (!file) return fail("failed to enable start at login: " + file.error());
  auto executable = own_executable();
  if (!executable) return fail("failed to enable start at login: " + executable.error());
  // The entry records the executable's path as it is now; enabling again rewrites it.
  auto entry = autostart_entry(*executable, {"--background"});
  if (!entry) return fail("failed to enable start at login: " + entry.error());
  std::error_code error;
  // An existing directory is not an error here, so enabling twice works.
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return fail("failed to enable start at login: " + error.message());
  if (auto written = write_file_atomic(*file, *entry); !written)
    return fail("failed to enable start at login: " + written.error());
  return {};
}

Status disable_autostart() {
  auto file = autostart_file();
  if (!file) return fail("failed to disable start at login: " + file.error());
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(*file, error);
  if (error) return fail("failed to disable start at login: " + error.message());
  return {};
}

// The file's presence is the whole test and its contents are not read. An unknown path or a failed
// lookup counts as off.
bool autostart_enabled() {
  auto file = autostart_file();
  if (!file) return false;
  std::error_code error;
  return std::filesystem::exists(*file, error);
}

Result<Json> autostart_enable_command(const CommandCall&) {
  if (auto done = enable_autostart(); !done) return std::move(done).take_error();
  return Json(nullptr);
}

Result<Json> autostart_disable_command(const CommandCall&) {
  if (auto done = disable_autostart(); !done) return std::move(done).take_error();
  return Json(nullptr);
}

Result<Json> autostart_is_enabled_command(const CommandCall&) { return Json(autostart_enabled()); }

}  // namespace ka
