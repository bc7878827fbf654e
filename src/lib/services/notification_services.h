#pragma once
// Desktop notifications for the page: "notification.isPermissionGranted",
// "notification.requestPermission" and "notification.notify" {"title", "body"?}.

#include <vector>

#include "commands/dispatch/command.h"
#include "lib/app/window_shell.h"

namespace ka {

void add_notification_services(std::vector<Command>& services, WindowShell& shell);

}  // namespace ka
