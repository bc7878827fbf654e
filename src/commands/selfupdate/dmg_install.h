#pragma once
// Turns a manager disk image on disk into the installed application.

#include <chrono>
#include <filesystem>
#include <string>

#include "commands/base/result.h"

namespace ka {

struct DmgInstallPlaces {
  std::filesystem::path mount_point;       // made before attaching, removed after detaching
  std::filesystem::path install_location;  // the application bundle that gets replaced
};

// The mount point beside the work folder: temp_dir/"kestrune-manager-mnt-<pid>".
std::filesystem::path update_mount_point(const std::filesystem::path& temp_dir);

// Pause before attach attempt n (from 2 on): 500 ms × (n − 1).
std::chrono::milliseconds attach_retry_pause(int attempt);

// Attaches the image with hdiutil (five attempts), copies its first ".app" next to the install
// location with ditto, swaps it in (the old bundle is kept aside until the new one stands, and
// put back on any failure) and detaches. Returns the install location's path text.
Result<std::string> install_app_bundle_from_dmg(const std::filesystem::path& image,
                                                const DmgInstallPlaces& places);

}  // namespace ka
