#pragma once
// Every command the page (and the CLI) can call.

#include <vector>

#include "commands/dispatch/command.h"

namespace ka {
std::vector<Command> command_table();
}
