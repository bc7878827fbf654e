// GLib's records (GTK, WebKit and the other toolkit libraries log through it) land in the
// program's log at their level, with their domain as the target.

#include <glib.h>
#include <gtest/gtest.h>

#include "commands/base/data_dirs.h"
#include "commands/base/log.h"
#include "platform/platform_log.h"
#include "support/desktop.h"
#include "support/test_home.h"

namespace ka {
namespace {

class PlatformLog : public test::TempHome {};

TEST_F(PlatformLog, GlibRecordsKeepLevelAndDomain) {
  log::init({.to_stdout = false, .to_stderr = false});
  route_glib_logs();
  g_log_structured("Gtk", G_LOG_LEVEL_WARNING, "MESSAGE", "widget %s is odd", "x");
  g_log_structured("WebKit", G_LOG_LEVEL_MESSAGE, "MESSAGE", "page loaded");
  g_log_structured("GLib", G_LOG_LEVEL_CRITICAL, "MESSAGE", "assertion failed");
  g_log_structured("Noisy", G_LOG_LEVEL_DEBUG, "MESSAGE",
                   "not asked for");  // dropped without G_MESSAGES_DEBUG

  auto dir = log_dir();
  ASSERT_TRUE(dir);
  std::string text = test::read_text(*dir / log::file_name);
  EXPECT_NE(text.find("[Gtk][WARN] widget x is odd"), std::string::npos) << text;
  EXPECT_NE(text.find("[WebKit][INFO] page loaded"), std::string::npos) << text;
  EXPECT_NE(text.find("[GLib][ERROR] assertion failed"), std::string::npos) << text;
  EXPECT_EQ(text.find("not asked for"), std::string::npos) << text;
}

}  // namespace
}  // namespace ka
