#pragma once
// Closing hides the main window; the reopen event and the tray bring it back.

#include <string>

#include "lib/app/window_shell.h"

namespace ka {

inline constexpr const char* main_window = "main";

// Show, unminimise, focus: always all three, in that order.
void show_main_window(WindowShell& shell);

// A close request is cancelled and the window hidden; on a profile whose desktop may have no
// tray, with no tray host present, closing "main" quits with status 0 instead (a WARN says why,
// once). Returns true when it handled the event.
bool handle_window_event(WindowShell& shell, const std::string& label, WindowEvent event);

void handle_run_event(WindowShell& shell, RunEvent event);

// Hides "main" for a start with "--background", unless there is no tray to bring it back.
void apply_background_start(WindowShell& shell, const LaunchFlags& flags);

}  // namespace ka
