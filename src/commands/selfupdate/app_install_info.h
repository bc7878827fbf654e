#pragma once
// Where the running manager lives: inside which bundle, in an Applications folder, on a mounted
// image, and whether another copy sits at the standard install location.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/base/json.h"
#include "commands/base/result.h"
#include "commands/selfupdate/manager_location.h"

namespace ka {

struct AppInstallInfo {
  std::string current_exe;
  std::string bundle_path;  // the executable's own path when no bundle encloses it
  bool in_applications = false;
  bool running_from_dmg = false;
  std::optional<std::string> other_install_path;
};

Json to_json(const AppInstallInfo& info);

// The running executable's path as the system reports it, or
// "failed to resolve current exe: " + the reason.
Result<std::string> current_executable_path();

// The report for an executable path; home is empty when HOME is unset. Reads only whether
// something exists at install_location.
AppInstallInfo app_install_info_for(const std::string& current_exe, const std::string& home,
                                    const std::filesystem::path& install_location);

Result<AppInstallInfo> get_app_install_info(const std::filesystem::path& install_location);

}  // namespace ka
