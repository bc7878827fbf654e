// The autostart entry and start at login.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "lib/app/own_executable.h"
#include "lib/services/autostart.h"
#include "support/test_home.h"

namespace ka {
namespace {

// Checks the entry first as text built from a path, arguments and profile, then as the file that
// enabling writes, querying looks for and disabling removes under a temporary home.
// XDG_CONFIG_HOME decides where that file goes, so the tests set or clear it before touching the
// file.
TEST(AutostartEntry, QuotesTheCommand) {
  auto entry = autostart_entry("/opt/Kestrune Audio/bin/kestrune-manager", {"--background"});
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("[Desktop Entry]\nType=Application\nName=Kestrune Audio Download Manager\n"),
            std::string::npos);
  EXPECT_NE(entry->find("\nExec=\"/opt/Kestrune Audio/bin/kestrune-manager\" \"--background\"\n"),
            std::string::npos);
  // Reserved characters are escaped for the command line, then for the string value.
  auto odd = autostart_entry("/o\"p$t/50%/a\\b", {});
  ASSERT_TRUE(odd);
  // Two layers add up: quoting for the command line puts a backslash before the quote, the dollar
  // and the backslash, then the string value doubles every backslash. The path's single backslash
  // thus ends as four. The percent sign is doubled instead, because a single one starts a field
  // code in Exec.
  EXPECT_NE(odd->find("Exec=\"/o\\\\\"p\\\\$t/50%%/a\\\\\\\\b\"\n"), std::string::npos) << *odd;
  // A newline would end the Exec line early, so no entry is produced.
  EXPECT_FALSE(autostart_entry("/bad\npath", {}));
}

TEST(AutostartEntry, LinuxNamesItAfterTheIdentifierWithItsIcon) {
  auto entry = autostart_entry("/usr/bin/kestrune-manager", {"--background"}, linux_profile());
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry,
            "[Desktop Entry]\nType=Application\nName=Kestrune Audio Download Manager\n"
            "Exec=\"/usr/bin/kestrune-manager\" \"--background\"\nIcon=com.kestruneaudio.manager\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(autostart_entry("/x", {}, macos_profile())->find("Icon="), std::string::npos);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(*autostart_file(linux_profile()), "/cfg/autostart/com.kestruneaudio.manager.desktop");
  unsetenv("XDG_CONFIG_HOME");
}

class Autostart : public test::TempHome {};

TEST_F(Autostart, EnableDisableAndQuery) {
  // A value inherited from the caller's environment would win over HOME and put the entry
  // somewhere other than the file checked here.
  unsetenv("XDG_CONFIG_HOME");
  auto file = home() / ".config/autostart/Kestrune Audio Download Manager.desktop";
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart());
  EXPECT_TRUE(autostart_enabled());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto executable = own_executable();
  ASSERT_TRUE(executable);
  EXPECT_NE(text.find("Exec=\"" + executable->string() + "\" \"--background\"\n"), std::string::npos) << text;
  ASSERT_TRUE(enable_autostart());  // again: still one entry, rewritten
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(disable_autostart());  // nothing to remove is fine

  setenv("XDG_CONFIG_HOME", (home() / "cfg").c_str(), 1);
  ASSERT_TRUE(enable_autostart());
  EXPECT_TRUE(std::filesystem::exists(home() / "cfg/autostart/Kestrune Audio Download Manager.desktop"));
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Autostart, ReportsAFolderItCannotWrite) {
  unsetenv("XDG_CONFIG_HOME");
  // A regular file in the folder's place makes the write fail even for root, which permission bits
  // would not stop.
  std::ofstream(home() / ".config") << "a file where the folder should be";
  auto enabled = enable_autostart();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error().rfind("failed to enable start at login: ", 0), 0u) << enabled.error();
  EXPECT_FALSE(autostart_enabled());
  // With both variables gone there is nothing to derive the folder from.
  unsetenv("HOME");
  EXPECT_EQ(enable_autostart().error(), "failed to enable start at login: HOME is not set");
}

}  // namespace
}  // namespace ka
