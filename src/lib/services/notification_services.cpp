#include "lib/services/notification_services.h"

namespace ka {

// The freedesktop service has no per-application permission: showing is always allowed.
Result<Json> notification_is_permission_granted_command(const CommandCall&) { return Json(true); }

Result<Json> notification_request_permission_command(const CommandCall&) { return Json("granted"); }

Result<Json> notification_notify_command(const CommandCall& call, WindowShell& shell) {
  auto shown = shell.notify(call.string_arg("title"), call.nullable_string_arg("body").value_or(""));
  if (!shown) return fail("failed to show notification: " + shown.error());
  return Json(nullptr);
}

}  // namespace ka
