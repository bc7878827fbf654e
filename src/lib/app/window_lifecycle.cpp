#include "lib/app/window_lifecycle.h"

namespace ka {

void show_main_window(WindowShell& shell) {
  if (!shell.has_window(main_window)) return;
  shell.show_window(main_window);
  shell.unminimise_window(main_window);
  shell.focus_window(main_window);
}

bool handle_window_event(WindowShell& shell, const std::string& label, WindowEvent event) {
  if (event != WindowEvent::close_requested) return false;
  shell.hide_window(label);
  return true;
}

void handle_run_event(WindowShell& shell, RunEvent event) {
  if (event == RunEvent::reopen) show_main_window(shell);
}

void apply_background_start(WindowShell& shell, const LaunchFlags& flags) {
  if (flags.background && shell.has_window(main_window)) shell.hide_window(main_window);
}

}  // namespace ka
