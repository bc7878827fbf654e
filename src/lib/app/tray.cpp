/*
 * Describes the tray menu and turns the id of a chosen item into a call on the window shell.
 */
#include "lib/app/tray.h"

#include "commands/base/build_settings.h"
#include "lib/app/window_lifecycle.h"

namespace ka {

TraySpec tray_spec() {
  return TraySpec{
      "main", settings::product_name, {{"open", "Open Kestrune Audio Manager"}, {"quit", "Quit"}}};
}

void handle_tray_item(WindowShell& shell, const std::string& item) {
  if (item == "open")
    show_main_window(shell);
  else if (item == "quit")
    shell.quit(0);
}

Status build_tray(WindowShell& shell) {
  // The callback keeps a reference to shell, so shell must outlive it.
  return shell.build_tray(tray_spec(), [&shell](const std::string& item) { handle_tray_item(shell, item); });
}

}  // namespace ka
