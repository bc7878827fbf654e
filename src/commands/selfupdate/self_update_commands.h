#pragma once
// The manager's self-update commands' handlers (rows in command_table.cpp): check, install,
// manual download, install location. The last three work on the given places (tests install into
// a temporary location).

#include "commands/dispatch/command.h"
#include "commands/selfupdate/manager_update_install.h"

namespace ka {

Result<Json> check_manager_update_command(const CommandCall& call);  // {"apiBase", "platform"}
// {"url", "expectedSha256", "filename", "onProgress"}
Result<Json> install_manager_update_command(const CommandCall& call, const SelfUpdatePlaces& places);
Result<Json> download_and_open_manager_update_command(const CommandCall& call,
                                                      const SelfUpdatePlaces& places);
Result<Json> get_app_install_info_command(const CommandCall& call, const SelfUpdatePlaces& places);

}  // namespace ka
