#pragma once
// Small commands that tell the page what it runs on and hand files and folders to the system.

#include "commands/dispatch/command.h"

namespace ka {

// The commands' handlers (rows in command_table.cpp).
Result<Json> get_current_platform_command(const CommandCall& call);
Result<Json> get_manager_version_command(const CommandCall& call);
Result<Json> show_in_folder_command(const CommandCall& call);  // {"path"}

}  // namespace ka
