/*
 * Installs an application bundle from a disk image by driving the command-line tools hdiutil and
 * ditto. The entry point prepares the mount point, attaches the image, looks for a bundle at the
 * top of the volume, copies it beside the install location and swaps it in. Once the image is
 * attached, the detach and cleanup follow whether or not the installation worked. Calls share
 * nothing but paths on disk, so leftovers at those paths are cleared before they are reused.
 */
#include "commands/selfupdate/dmg_install.h"

#include <unistd.h>

#include <optional>
#include <system_error>
#include <thread>

#include "commands/base/child_process.h"
#include "commands/base/log.h"
#include "commands/base/path_exchange.h"
#include "commands/base/private_folder.h"
#include "commands/base/quiet_paths.h"
#include "commands/base/utf8.h"
#include "commands/selfupdate/manager_location.h"

namespace ka {
namespace {

constexpr int attach_attempts = 5;

void info(const std::string& message) { log::info(log::commands, "install_app_bundle_from_dmg: " + message); }

// The outcome is dropped because this also runs when nothing may be mounted, as before the first
// attach, where a refusal by hdiutil is expected.
void detach(const std::filesystem::path& mount_point, bool force) {
  std::vector<std::string> args{"detach"};
  if (force) args.push_back("-force");
  args.push_back("-quiet");
  args.push_back(mount_point.string());
  (void)run_tool("hdiutil", args);
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

Status prepare_mount_point(const std::filesystem::path& mount_point) {
  // A volume may still be attached here from an earlier run that had the same process id. It has
  // to go before the path is removed, because until then the path leads into that volume.
  detach(mount_point, true);
  remove_quietly(mount_point);
  std::error_code error;
  std::filesystem::create_directories(mount_point, error);
  if (error) return fail("failed to prepare update mount point: " + error.message());
  // create_directories also succeeds on a directory that already exists, so its success does not
  // show whose it is; attaching goes ahead only if this check passes.
  if (auto owned = check_private_folder(mount_point); !owned)
    return fail("failed to prepare update mount point: " + owned.error());
  return {};
}

Status attach_with_retries(const std::filesystem::path& image, const std::filesystem::path& mount_point,
                           std::uintmax_t image_size) {
  std::string last_error;
  for (int attempt = 1; attempt <= attach_attempts; ++attempt) {
    if (attempt > 1) {
      std::this_thread::sleep_for(attach_retry_pause(attempt));
      detach(mount_point, true);
    }
    info("hdiutil attach attempt " + std::to_string(attempt));
    // -mountpoint fixes where the volume appears, so later steps use the known path without
    // reading hdiutil's output. -nobrowse keeps it out of the Finder.
    auto run = run_tool("hdiutil", {"attach", "-nobrowse", "-noverify", "-noautoopen", "-owners", "off",
                                    "-mountpoint", mount_point.string(), image.string()});
    // Failing to run the tool at all ends the loop at once; only a nonzero exit status is retried.
    if (!run) return fail("failed to mount update image: " + run.error());
    if (run->exit_status == 0) {
      info("mounted on attempt " + std::to_string(attempt));
      return {};
    }
    last_error = trimmed(utf8::make_valid(run->standard_error));
    log::warn(log::commands, "install_app_bundle_from_dmg: attach attempt " + std::to_string(attempt) +
                                 " failed: " + last_error);
  }
  // The caller returns early when attaching fails and does not reach its own cleanup, so the
  // directory is removed here.
  remove_quietly(mount_point);
  const std::string size = std::to_string(image_size);
  log::error(log::commands,
             "install_app_bundle_from_dmg: all attach attempts failed (" + size + " bytes): " + last_error);
  return fail("failed to mount update image (" + size + " bytes) after retries: " + last_error);
}

// Looks only at the top level, in the order the file system lists it; with several bundles the
// first one listed wins.
Result<std::filesystem::path> find_app_source(const std::filesystem::path& mount_point) {
  std::error_code error;
  std::filesystem::directory_iterator entries(mount_point, error);
  if (error) return fail("failed to read update volume: " + error.message());
  for (auto it = entries; it != std::filesystem::directory_iterator();) {
    if (has_app_extension(it->path().filename())) return it->path();
    it.increment(error);
    if (error) break;  // an entry that cannot be read ends the listing
  }
  return fail("no application found in the update image");
}

// Hidden names beside the install location, so every rename stays on one file system.
std::filesystem::path beside(const std::filesystem::path& location, const std::string& suffix) {
  // For "/Applications/X.app" and ".kestrune-old" this gives "/Applications/.X.app.kestrune-old".
  // The location must not end in a slash, or filename() is empty.
  return location.parent_path() / ("." + location.filename().string() + suffix);
}

// Copies the new bundle to a staging name and exchanges it with the old one in one step, so the
// application's name never stands empty; the old one is deleted only then. A failure at any step
// leaves the old application in place.
Result<std::string> replace_application(const std::filesystem::path& source,
                                        const std::filesystem::path& location) {
  const auto staging = beside(location, ".kestrune-staging");
  const auto old_copy = beside(location, ".kestrune-old");
  // ditto merges into a destination that already exists, so files left from an interrupted copy
  // would end up in the new bundle.
  remove_quietly(staging);

  info("ditto -> " + location.string());
  auto copy = run_tool("ditto", {source.string(), staging.string()});
  if (!copy) {
    remove_quietly(staging);
    return fail("failed to copy the new app: " + copy.error());
  }
  if (copy->exit_status != 0) {
    remove_quietly(staging);
    return fail("failed to copy the new app into Applications");
  }

  // Only a leftover at the aside name is deleted here; the installed application itself stays
  // until the exchange.
  if (exists_no_follow(location)) {
    info("removing existing " + location.string());
    remove_quietly(old_copy);
  }
  if (auto placed = swap_into_place(staging, location, old_copy,
                                    {"failed to remove the old app: ", "failed to copy the new app: "});
      !placed)
    return std::move(placed).take_error();
  info("copy complete");
  return location.string();
}

Result<std::string> install_from_volume(const std::filesystem::path& mount_point,
                                        const std::filesystem::path& location) {
  auto source = find_app_source(mount_point);
  if (!source) return std::move(source).take_error();
  info("app source " + source->string());
  return replace_application(*source, location);
}

}  // namespace

std::filesystem::path update_mount_point(const std::filesystem::path& temp_dir) {
  return temp_dir / ("kestrune-manager-mnt-" + std::to_string(getpid()));
}

// Attempts 2 to 5 wait 500, 1000, 1500 and 2000 ms, 5 seconds in all before giving up.
std::chrono::milliseconds attach_retry_pause(int attempt) {
  return std::chrono::milliseconds(500 * (attempt - 1));
}

Result<std::string> install_app_bundle_from_dmg(const std::filesystem::path& image,
                                                const DmgInstallPlaces& places) {
  const auto image_size = size_or_zero(image);
  info("dmg=" + image.string() + " (" + std::to_string(image_size) + " bytes)");
  const auto& mount_point = places.mount_point;
  info("mount point " + mount_point.string());

  if (auto prepared = prepare_mount_point(mount_point); !prepared) return std::move(prepared).take_error();
  if (auto attached = attach_with_retries(image, mount_point, image_size); !attached)
    return std::move(attached).take_error();

  auto installed = install_from_volume(mount_point, places.install_location);

  detach(mount_point, false);
  remove_quietly(mount_point);
  info(std::string("detached, result_ok=") + (installed ? "true" : "false"));
  return installed;
}

}  // namespace ka
