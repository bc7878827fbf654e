#pragma once
// Small commands that tell the page what it runs on and hand files and folders to the system.

#include <vector>

#include "commands/dispatch/command.h"

namespace ka {
void add_host_commands(std::vector<Command>& table);
}
