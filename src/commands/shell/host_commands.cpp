#include "commands/shell/host_commands.h"

#include "commands/base/build_settings.h"
#include "commands/shell/host_tools.h"

namespace ka {

void add_host_commands(std::vector<Command>& table) {
  table.push_back({"get_current_platform", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
                     return Json(settings::platform_tag);
                   }});
  table.push_back({"get_manager_version", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
                     return Json(settings::manager_version);
                   }});
  // Returns at once: whatever the tool reports goes to standard error, not to the caller.
  table.push_back({"show_in_folder",
                   CommandKind::sync,
                   {arg_string("path")},
                   [](const CommandCall& call) -> Result<Json> {
                     auto opened = show_in_folder(call.string_arg("path"));
                     if (!opened) return std::move(opened).take_error();
                     return Json(nullptr);
                   }});
}

}  // namespace ka
