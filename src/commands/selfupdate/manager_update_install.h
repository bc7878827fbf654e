#pragma once
// Replaces the running manager with a newer one from a disk image, then starts the new copy and
// ends this one; and the manual path that only saves and opens the image.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "commands/base/result.h"
#include "commands/dispatch/command.h"

namespace ka {

// Claimed by the one installation that may run; stays set after a successful one until the
// process ends.
extern std::atomic<bool> MANAGER_UPDATE_RUNNING;

// The environment entry the new instance is started with: the process id it replaces.
inline constexpr const char* replaces_pid_env = "KA_REPLACES_PID";

struct SelfUpdatePlaces {
  std::filesystem::path install_location;  // the standard install location
  std::filesystem::path temp_dir;          // the system's temporary folder; empty: looked up per call
};

// The product's places: the standard install location and the system's temporary folder.
SelfUpdatePlaces standard_self_update_places();

struct ManagerUpdateRequest {
  std::string url;
  std::string expected_sha256;
  std::string filename;  // may be empty
  Channel progress;
};

// temp_dir/"kestrune-manager"/"update".
Result<std::filesystem::path> update_folder(const SelfUpdatePlaces& places);

// The filename argument unless it is blank or not a single path component; else the URL's name.
std::string choose_update_filename(const std::string& filename, const std::string& url);

// How long the old instance stays after starting the new one.
inline constexpr std::chrono::milliseconds relaunch_grace{900};

// The single-flight guard around install_manager_update_inner.
Status install_manager_update(const ManagerUpdateRequest& request, const SelfUpdatePlaces& places,
                              const AppHandle& app);

// Download, verify, write, install from the image, start the new instance, exit with 0.
Status install_manager_update_inner(const ManagerUpdateRequest& request, const SelfUpdatePlaces& places,
                                    const AppHandle& app);

// Downloads the image (verified when a digest is given), saves it in the update folder and opens
// it with the default handler. Returns the image's path text.
Result<std::string> download_and_open_manager_update(const ManagerUpdateRequest& request,
                                                     const SelfUpdatePlaces& places);

}  // namespace ka
