#pragma once
// The manager's self-update commands: check, install, manual download, install location.

#include <vector>

#include "commands/dispatch/command.h"
#include "commands/selfupdate/manager_update_install.h"

namespace ka {

void add_self_update_commands(std::vector<Command>& table);

// The same commands working on other places (tests install into a temporary location).
void add_self_update_commands(std::vector<Command>& table, const SelfUpdatePlaces& places);

}  // namespace ka
