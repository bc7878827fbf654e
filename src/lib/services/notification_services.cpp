#include "lib/services/notification_services.h"

namespace ka {

void add_notification_services(std::vector<Command>& services, WindowShell& shell) {
  // The freedesktop service has no per-application permission: showing is always allowed.
  services.push_back(
      {"notification.isPermissionGranted", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
         return Json(true);
       }});
  services.push_back(
      {"notification.requestPermission", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
         return Json("granted");
       }});
  services.push_back({"notification.notify",
                      CommandKind::sync,
                      {arg_string("title"), arg_nullable_string("body")},
                      [&shell](const CommandCall& call) -> Result<Json> {
                        auto shown = shell.notify(call.string_arg("title"),
                                                  call.nullable_string_arg("body").value_or(""));
                        if (!shown) return fail("failed to show notification: " + shown.error());
                        return Json(nullptr);
                      }});
}

}  // namespace ka
