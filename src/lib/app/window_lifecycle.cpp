/*
 * Decides whether closing or a background start hides a window, and brings the main window back on
 * reopen. Both hiding paths ask the same tray check first.
 */
#include "lib/app/window_lifecycle.h"

#include <atomic>

#include "commands/base/log.h"
#include "commands/base/platform_profile.h"

namespace ka {
namespace {

// Without a tray a hidden window could never come back, so the manager does not hide it.
bool without_tray(WindowShell& shell) {
  // The host is asked on each call, so a panel that starts later counts from then on.
  if (!active_profile().tray_may_be_missing || shell.tray_host_present()) return false;
  // Shared by both callers; exchange returns the old value, so one warning is logged per process.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    log::warn(log::core,
              "no StatusNotifierItem host on the session bus, so no tray icon: closing the window quits "
              "and --background is ignored");
  return true;
}

}  // namespace

void show_main_window(WindowShell& shell) {
  if (!shell.has_window(main_window)) return;
  shell.show_window(main_window);
  shell.unminimise_window(main_window);
  shell.focus_window(main_window);
}

bool handle_window_event(WindowShell& shell, const std::string& label, WindowEvent event) {
  if (event != WindowEvent::close_requested) return false;
  // Other labels skip the tray check and are just hidden.
  if (label == main_window && without_tray(shell)) {
    shell.quit(0);
    return true;
  }
  shell.hide_window(label);
  return true;
}

void handle_run_event(WindowShell& shell, RunEvent event) {
  if (event == RunEvent::reopen) show_main_window(shell);
}

void apply_background_start(WindowShell& shell, const LaunchFlags& flags) {
  if (flags.background && shell.has_window(main_window) && !without_tray(shell))
    shell.hide_window(main_window);
}

}  // namespace ka
