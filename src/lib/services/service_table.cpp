/*
 * Lists the page's service commands, each row tying a dotted name to its declared arguments and
 * handler. Most handlers are plain functions; the notify row needs the window shell and gets it
 * through a lambda.
 */
#include "lib/services/service_table.h"

#include "lib/services/autostart.h"
#include "lib/services/notification_services.h"
#include "lib/services/shell_open.h"

namespace ka {

// clang-format off
std::vector<Command> service_table(WindowShell& shell) {
  const auto sync = CommandKind::sync;
  // Holds shell by reference and is stored in the returned table, so shell must outlive every copy
  // of that table.
  auto notify = [&shell](const CommandCall& call) { return notification_notify_command(call, shell); };
  // Handlers fetch arguments by name, so "url", "title" and "body" must match the names the
  // handlers read.
  return {
    // name                                kind  declared arguments                               handler
    {"shell.open",                         sync, {arg_string("url")},                             shell_open_command},
    {"notification.isPermissionGranted",   sync, {},                                              notification_is_permission_granted_command},
    {"notification.requestPermission",     sync, {},                                              notification_request_permission_command},
    {"notification.notify",                sync, {arg_string("title"), arg_nullable_string("body")}, notify},
    {"autostart.enable",                   sync, {},                                              autostart_enable_command},
    {"autostart.disable",                  sync, {},                                              autostart_disable_command},
    {"autostart.isEnabled",                sync, {},                                              autostart_is_enabled_command},
  };
}
// clang-format on

}  // namespace ka
