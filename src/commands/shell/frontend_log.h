#pragma once
// frontend_log: the page's log lines, written to the core's log with the prefix "[ui] ".

#include <string_view>

#include "commands/base/log.h"
#include "commands/dispatch/command.h"

namespace ka {

// "error", "warn" and "debug" (exactly, case-sensitive) pick their level; anything else is INFO.
log::Level frontend_log_level(std::string_view level);

// The command's handler (a row in command_table.cpp): {"level", "message"}.
Result<Json> frontend_log_command(const CommandCall& call);

}  // namespace ka
