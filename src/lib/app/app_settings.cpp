/*
 * Gathers the build settings and the fixed window values for the shell, and composes the start
 * line from the same version and the active profile's name.
 */
#include "lib/app/app_settings.h"

#include "commands/base/build_settings.h"
#include "commands/base/platform_profile.h"
#include "lib/app/window_lifecycle.h"

namespace ka {

AppSettings app_settings() {
  AppSettings app;
  app.product_name = settings::product_name;
  app.version = settings::manager_version;
  app.app_identifier = settings::app_identifier;
  app.window.label = main_window;
  app.window.title = settings::product_name;
  app.window.width = 1100;
  app.window.height = 700;
  // The minimum lies below the starting size, so the user can shrink the window by 140 in width
  // and 60 in height.
  app.window.min_width = 960;
  app.window.min_height = 640;
  app.window.background_rgb = 0x05080D;
  app.window.page = "index.html";
  app.window.visible = true;
  return app;
}

std::string_view os_name() { return active_profile().name; }

std::string start_line() {
  return std::string("manager starting | version=") + settings::manager_version +
         " | platform=" + std::string(os_name());
}

}  // namespace ka
