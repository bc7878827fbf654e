/*
 * Works out where the running program is installed. The executable's path is read from the system,
 * its enclosing bundle is found by climbing the folders, and the bundle's path prefix then decides
 * the location flags. Only a failure to read the executable's path is returned as an error.
 */
#include "commands/selfupdate/app_install_info.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "commands/base/error_text.h"
#include "commands/base/utf8.h"
#include "commands/selfupdate/manager_location.h"

namespace ka {
namespace {

std::string enclosing_bundle(const std::string& exe) {
  std::filesystem::path path(exe);
  // The nearest match wins, starting with the path itself: /Applications/A.app/Contents/MacOS/a
  // gives /Applications/A.app. With no match, the climb ends at the root, which is its own parent,
  // or at an empty parent, and the executable's path is returned.
  while (true) {
    if (has_app_extension(path)) return path.string();
    std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return exe;
    path = parent;
  }
}

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Empty when HOME is unset or not valid UTF-8; app_install_info_for then skips the per-user folder
// test.
std::string home_text() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return "";
  std::string text(home);
  return utf8::is_valid(text) ? text : "";
}

}  // namespace

Json to_json(const AppInstallInfo& info) {
  Json json = Json::object();
  json["currentExe"] = info.current_exe;
  json["bundlePath"] = info.bundle_path;
  json["inApplications"] = info.in_applications;
  json["runningFromDmg"] = info.running_from_dmg;
  json["otherInstallPath"] = info.other_install_path ? Json(*info.other_install_path) : Json(nullptr);
  return json;
}

Result<std::string> current_executable_path() {
  std::vector<char> buffer(4096);
  while (true) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return fail("failed to resolve current exe: " + system_error_text(errno));
    // readlink cuts a long path silently, so a result that fills the buffer may be incomplete and
    // is read again at twice the size.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

AppInstallInfo app_install_info_for(const std::string& current_exe, const std::string& home,
                                    const std::filesystem::path& install_location) {
  AppInstallInfo info;
  info.current_exe = utf8::make_valid(current_exe);
  info.bundle_path = utf8::make_valid(enclosing_bundle(current_exe));
  info.in_applications = starts_with(info.bundle_path, "/Applications/") ||
                         (!home.empty() && starts_with(info.bundle_path, home + "/Applications/"));
  info.running_from_dmg = starts_with(info.bundle_path, "/Volumes/");
  const std::string location = utf8::make_valid(install_location.string());
  if (info.bundle_path != location) {
    std::error_code error;
    // With the error_code overload a failed lookup does not throw; it counts as no other install.
    if (std::filesystem::exists(install_location, error)) info.other_install_path = location;
  }
  return info;
}

Result<AppInstallInfo> get_app_install_info(const std::filesystem::path& install_location) {
  auto exe = current_executable_path();
  if (!exe) return std::move(exe).take_error();
  return app_install_info_for(*exe, home_text(), install_location);
}

}  // namespace ka
