#include "lib/app/app_settings.h"

#include "commands/base/build_settings.h"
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
  app.window.min_width = 960;
  app.window.min_height = 640;
  app.window.background_rgb = 0x05080D;
  app.window.page = "index.html";
  app.window.visible = true;
  return app;
}

const char* os_name() {
#ifdef __APPLE__
  return "macos";
#else
  return "linux";
#endif
}

std::string start_line() {
  return std::string("manager starting | version=") + settings::manager_version + " | platform=" + os_name();
}

}  // namespace ka
