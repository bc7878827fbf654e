#include "commands/shell/host_commands.h"

#include "commands/base/build_settings.h"
#include "commands/base/platform_profile.h"
#include "commands/shell/host_tools.h"

namespace ka {

Result<Json> get_current_platform_command(const CommandCall&) {
  return Json(std::string(active_profile().platform_tag));
}

Result<Json> get_manager_version_command(const CommandCall&) { return Json(settings::manager_version); }

// Returns at once: whatever the tool reports goes to standard error, not to the caller.
Result<Json> show_in_folder_command(const CommandCall& call) {
  auto opened = show_in_folder(call.string_arg("path"));
  if (!opened) return std::move(opened).take_error();
  return Json(nullptr);
}

}  // namespace ka
