#pragma once
// Desktop notifications for the page: "notification.isPermissionGranted",
// "notification.requestPermission" and "notification.notify" {"title", "body"?} (rows in
// service_table.cpp).

#include "commands/dispatch/command.h"
#include "lib/app/window_shell.h"

namespace ka {

Result<Json> notification_is_permission_granted_command(const CommandCall& call);
Result<Json> notification_request_permission_command(const CommandCall& call);
Result<Json> notification_notify_command(const CommandCall& call, WindowShell& shell);

}  // namespace ka
