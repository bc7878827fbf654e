#pragma once
// What the window shell reads at start.

#include "lib/app/window_shell.h"

namespace ka {

AppSettings app_settings();

// "linux" here, "macos" on macOS: the name in the start line.
const char* os_name();

std::string start_line();

}  // namespace ka
