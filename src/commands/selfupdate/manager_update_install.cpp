/*
 * Carries out an update in two ways that share the download, the choice of file name and the
 * folder set-up. The automatic path takes a process-wide flag, writes the image, checks its size,
 * installs from it, starts the new copy and asks this process to exit; a failure at any step
 * releases the flag, so another try is possible. The manual path takes no flag and ends by opening
 * the saved image. In both, the download finishes before the update folder is touched, so a failed
 * one leaves earlier files there alone.
 */
#include "commands/selfupdate/manager_update_install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "commands/base/child_process.h"
#include "commands/base/data_dirs.h"
#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"
#include "commands/base/log.h"
#include "commands/base/private_folder.h"
#include "commands/base/quiet_paths.h"
#include "commands/base/utf8.h"
#include "commands/engine/verified_download.h"
#include "commands/selfupdate/dmg_install.h"
#include "commands/selfupdate/manager_location.h"
#include "commands/shell/host_tools.h"

namespace ka {

std::atomic<bool> MANAGER_UPDATE_RUNNING{false};

namespace {

void info(const std::string& message) { log::info(log::commands, "install_manager_update: " + message); }

DownloadOptions update_download_options(bool empty_digest_skips_check) {
  DownloadOptions options;
  options.texts = {"update download request failed: ", "update download returned status ",
                   "failed to read update chunk: ", "update integrity check failed (SHA-256 mismatch)"};
  options.empty_digest_skips_check = empty_digest_skips_check;
  return options;
}

Result<std::filesystem::path> temp_dir_of(const SelfUpdatePlaces& places) {
  if (!places.temp_dir.empty()) return places.temp_dir;
  return temp_root();
}

// The work folder and the update folder live in the shared temporary folder and the image in
// them is run from: both must be ours alone. With fresh set, an earlier update folder goes first.
Status create_update_folder(const std::filesystem::path& folder, bool fresh) {
  std::error_code error;
  // For temp/kestrune-manager/update this creates only temp; the two folders below it go through
  // make_private_folder, the outer one first.
  std::filesystem::create_directories(folder.parent_path().parent_path(), error);
  if (error) return fail("failed to create update directory: " + error.message());
  if (auto made = make_private_folder(folder.parent_path()); !made)
    return fail("failed to create update directory: " + made.error());
  if (fresh) std::filesystem::remove_all(folder, error);
  if (auto made = make_private_folder(folder); !made)
    return fail("failed to create update directory: " + made.error());
  return {};
}

// Written in one pass from the buffer; the data is flushed to the device before closing.
Status write_update_image(const std::filesystem::path& path, std::string_view bytes, bool sync) {
  // O_NOFOLLOW refuses a symbolic link at the final name, O_TRUNC empties an existing file, and
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail("failed to write update file: " + system_error_text(errno));
  // The error comes back as a value, so the close on the way out cannot overwrite it as it could
  // overwrite errno.
  if (int error = write_all(fd, bytes); error != 0) {
    close(fd);
    return fail("failed to write update file: " + system_error_text(error));
  }
  if (sync) (void)fsync(fd);
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(fd) != 0) return fail("failed to write update file: " + system_error_text(errno));
  return {};
}

std::string open_refusal(const ToolRun& run) {
  std::string text = utf8::make_valid(run.standard_error);
  auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "open exited with status " + std::to_string(run.exit_status);
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

bool is_blank(const std::string& text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

}  // namespace

SelfUpdatePlaces standard_self_update_places() { return {standard_install_location, {}}; }

Result<std::filesystem::path> update_folder(const SelfUpdatePlaces& places) {
  auto temp = temp_dir_of(places);
  if (!temp) return fail("failed to create update directory: " + temp.error());
  return *temp / "kestrune-manager" / "update";
}

std::string choose_update_filename(const std::string& filename, const std::string& url) {
  // The name is later joined to the update folder. A slash or ".." could lead out of it, and a NUL
  // would cut the path short at the system call. "a.dmg" is kept, while "../a.dmg" gives way to
  // the URL's name.
  bool one_component = filename.find('/') == std::string::npos && filename.find('\0') == std::string::npos &&
                       filename != "." && filename != "..";
  if (!is_blank(filename) && one_component) return filename;
  return filename_from_url(url);
}

Status install_manager_update(const ManagerUpdateRequest& request, const SelfUpdatePlaces& places,
                              const AppHandle& app) {
  bool expected = false;
  // Test and claim are one atomic step, so of two calls arriving together only one finds false.
  if (!MANAGER_UPDATE_RUNNING.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) {
    log::warn(log::commands,
              "install_manager_update: another update is already in progress — ignoring duplicate call");
    return fail("an update is already in progress");
  }
  auto installed = install_manager_update_inner(request, places, app);
  if (!installed) MANAGER_UPDATE_RUNNING.store(false, std::memory_order_seq_cst);
  return installed;
}

Status install_manager_update_inner(const ManagerUpdateRequest& request, const SelfUpdatePlaces& places,
                                    const AppHandle& app) {
  info("start url=" + request.url + " sha=" + request.expected_sha256 + " filename=" + request.filename);
  // Here, unlike on the manual path, an empty digest does not skip the check.
  auto body = download_verified(request.url, request.expected_sha256, request.progress,
                                update_download_options(false));
  if (!body) return std::move(body).take_error();
  // A view into body, which therefore has to live until the image is written and measured.
  const std::string_view bytes = body->view();
  info("downloaded " + std::to_string(bytes.size()) + " bytes");

  auto folder = update_folder(places);
  if (!folder) return std::move(folder).take_error();
  const auto image = *folder / choose_update_filename(request.filename, request.url);
  // The work folder is checked before the old update folder in it is emptied: never through
  // someone else's folder.
  if (auto created = create_update_folder(*folder, true); !created) return created;

  info("writing update to " + image.string());
  if (auto written = write_update_image(image, bytes, true); !written) return written;
  const auto on_disk = size_or_zero(image);
  // Any difference stops the update before the installed application is touched.
  if (on_disk != bytes.size()) {
    const std::string sizes = std::to_string(on_disk) + " of " + std::to_string(bytes.size());
    log::error(log::commands, "install_manager_update: short write " + sizes + " bytes");
    return fail("update file is incomplete (" + sizes + " bytes written)");
  }
  info("file written and verified (" + std::to_string(on_disk) + " bytes)");

  // Two levels up from temp/kestrune-manager/update is temp, so the mount point lies outside the
  // folder that holds the image.
  auto installed = install_app_bundle_from_dmg(
      image, {update_mount_point(folder->parent_path().parent_path()), places.install_location});
  if (!installed) return std::move(installed).take_error();
  info("installed at " + *installed + ", relaunching");

  // The new instance learns whom it replaces, so it waits for this one instead of handing
  // itself over to it while it is still exiting.
  const auto relaunched = std::chrono::steady_clock::now();
  // -n asks for a new instance even though this one is still running; without it, open would only
  // bring the running one forward.
  auto opened =
      run_tool_for("open", {"-n", *installed},
                   {std::string(replaces_pid_env) + "=" + std::to_string(getpid())}, relaunch_grace);
  // An error here means open could not be run. An empty optional inside carries no exit status and
  // does not count as a refusal.
  if (!opened) return fail("failed to relaunch the updated app: " + opened.error());
  // `open` returns as soon as the new instance is on its way; if it refused within the grace
  // period, exiting now would leave no manager running.
  if (*opened && (*opened)->exit_status != 0)
    return fail("failed to relaunch the updated app: " + open_refusal(**opened));
  // The time open took counts towards the 900 ms: if it returned after 200, this waits about 700,
  // and not at all once the period is over.
  std::this_thread::sleep_until(relaunched + relaunch_grace);
  info("exiting old instance");
  // The handler may be unset; the function then returns success with this process still running.
  if (app.exit) app.exit(0);
  return {};
}

Result<std::string> download_and_open_manager_update(const ManagerUpdateRequest& request,
                                                     const SelfUpdatePlaces& places) {
  auto body = download_verified(request.url, request.expected_sha256, request.progress,
                                update_download_options(true));
  if (!body) return std::move(body).take_error();

  auto folder = update_folder(places);
  if (!folder) return std::move(folder).take_error();
  const auto image = *folder / choose_update_filename(request.filename, request.url);
  // Keeps what the folder already holds, so an image opened earlier is not deleted; only one with
  // the same name is overwritten.
  if (auto created = create_update_folder(*folder, false); !created) return std::move(created).take_error();
  if (auto written = write_update_image(image, body->view(), false); !written)
    return std::move(written).take_error();
  if (auto opened = open_path_native(image.string()); !opened) return std::move(opened).take_error();
  return image.string();
}

}  // namespace ka
