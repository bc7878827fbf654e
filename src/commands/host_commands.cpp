/*
 * Appends two synchronous commands to the caller's table; each ignores its call and returns a
 * value from the build settings as JSON, with no failure path.
 */
#include "host_commands.h"

#include "build_settings.h"

namespace ka {

void add_host_commands(std::vector<Command>& table) {
  table.push_back({"get_current_platform", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
                     return Json(settings::platform_tag);
                   }});
  table.push_back({"get_manager_version", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
                     return Json(settings::manager_version);
                   }});
}

}  // namespace ka
