#pragma once
// The tray icon: "Open Kestrune Audio Manager" and "Quit".

#include <string>

#include "lib/app/window_shell.h"

namespace ka {

TraySpec tray_spec();

// "open" shows the main window, "quit" ends with status 0; other items are ignored.
void handle_tray_item(WindowShell& shell, const std::string& item);

Status build_tray(WindowShell& shell);

}  // namespace ka
