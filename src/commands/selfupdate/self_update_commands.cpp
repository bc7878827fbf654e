/*
 * Turns command calls into calls of the self-update functions and their results into JSON. Each
 * handler first asks the active profile whether the manager updates itself; if not, it answers on
 * its own without starting a check, a download or an installation. Otherwise errors pass through
 * unchanged.
 */
#include "commands/selfupdate/self_update_commands.h"

#include "commands/base/platform_profile.h"
#include "commands/base/utf8.h"
#include "commands/selfupdate/app_install_info.h"
#include "commands/selfupdate/manager_update_check.h"

namespace ka {
namespace {

ManagerUpdateRequest request_of(const CommandCall& call) {
  return {call.string_arg("url"), call.string_arg("expectedSha256"), call.string_arg("filename"),
          call.progress};
}

// Where the package manager updates the manager: no update is ever available, nothing is asked
// of the service, and the install-location warnings have nothing to report.
bool updates_itself() { return active_profile().self_update; }

constexpr const char* no_update = "no update available";

// The executable's path serves as the bundle path too, and the flags stay false, so only failing
// to find the executable can make this fail.
Result<Json> packaged_install_info() {
  auto exe = current_executable_path();
  if (!exe) return std::move(exe).take_error();
  return to_json(AppInstallInfo{*exe, *exe, false, false, std::nullopt});
}

}  // namespace

Result<Json> check_manager_update_command(const CommandCall& call) {
  // Null is also the answer when nothing newer exists, so callers need no separate case; the
  // install and manual download commands fail instead.
  if (!updates_itself()) return Json(nullptr);
  auto found = check_manager_update(call.string_arg("apiBase"), call.string_arg("platform"),
                                    default_update_check_settings());
  if (!found) return std::move(found).take_error();
  return *found ? to_json(**found) : Json(nullptr);
}

Result<Json> install_manager_update_command(const CommandCall& call, const SelfUpdatePlaces& places) {
  if (!updates_itself()) return fail(no_update);
  auto installed = install_manager_update(request_of(call), places, call.app);
  if (!installed) return std::move(installed).take_error();
  return Json(nullptr);
}

Result<Json> download_and_open_manager_update_command(const CommandCall& call,
                                                      const SelfUpdatePlaces& places) {
  if (!updates_itself()) return fail(no_update);
  auto saved = download_and_open_manager_update(request_of(call), places);
  if (!saved) return std::move(saved).take_error();
  // A path can hold arbitrary bytes, while JSON text has to be valid UTF-8.
  return Json(utf8::make_valid(*saved));
}

Result<Json> get_app_install_info_command(const CommandCall&, const SelfUpdatePlaces& places) {
  if (!updates_itself()) return packaged_install_info();
  auto report = get_app_install_info(places.install_location);
  if (!report) return std::move(report).take_error();
  return to_json(*report);
}

}  // namespace ka
