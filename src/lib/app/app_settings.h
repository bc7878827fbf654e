#pragma once
// What the window shell reads at start.

#include "lib/app/window_shell.h"

namespace ka {

AppSettings app_settings();

// The platform profile's name ("macos" or "linux"): the name in the start line.
std::string_view os_name();

std::string start_line();

}  // namespace ka
