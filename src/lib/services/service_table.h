#pragma once
// The platform services the page can call (dotted names), one row each in service_table.cpp.
// They need the window shell, so they live beside it; the window's one dispatcher gets this
// table together with the core's command table.

#include <vector>

#include "commands/dispatch/command.h"
#include "lib/app/window_shell.h"

namespace ka {

std::vector<Command> service_table(WindowShell& shell);

}  // namespace ka
