#pragma once
// Every command the page (and the CLI) can call, one row each in command_table.cpp.

#include <vector>

#include "commands/dispatch/command.h"
#include "commands/selfupdate/manager_update_install.h"

namespace ka {

std::vector<Command> command_table();

// The same rows with the self-update working on other places (tests install into a temporary
// location).
std::vector<Command> command_table(const SelfUpdatePlaces& places);

}  // namespace ka
