/*
 * Maps the level text first and then writes one record, so a misspelt level such as "Warn" lowers
 * it to info instead of dropping the message.
 */
#include "commands/shell/frontend_log.h"

#include <string>

namespace ka {

log::Level frontend_log_level(std::string_view level) {
  if (level == "error") return log::Level::error;
  if (level == "warn") return log::Level::warn;
  if (level == "debug") return log::Level::debug;
  return log::Level::info;
}

Result<Json> frontend_log_command(const CommandCall& call) {
  log::write(frontend_log_level(call.string_arg("level")), log::commands,
             "[ui] " + call.string_arg("message"));
  return Json(nullptr);
}

}  // namespace ka
