/*
 * Checks how the path of the running program is turned into a report: its bundle, whether it sits
 * in an Applications folder or on a mounted image, and whether another copy is installed. Most
 * cases call app_install_info_for with made-up paths, which need not exist on disk. The last test
 * copies the real command line program to several places and reads its JSON report, which also
 * covers finding the running executable. The standard location is redirected into the temporary
 * home throughout.
 */
#include "commands/selfupdate/app_install_info.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

namespace fs = std::filesystem;

class AppInstallInfoTest : public test::TempHome {
 protected:
  fs::path location() const { return home() / "standard" / "Kestrune Audio Download Manager.app"; }
  // Folders alone are enough for a copy to count as installed; no executable is placed in them.
  void install_standard_copy() const { fs::create_directories(location() / "Contents" / "MacOS"); }

  // Runs a copy of the self-update CLI placed at exe (relative to HOME) and returns its report.
  Json run_copy_at(const fs::path& exe) const {
    // copy_file does not create missing parent folders.
    fs::create_directories(exe.parent_path());
    fs::copy_file(KA_SELFUPDATE_CLI_PATH, exe);
    // The child finds its home and the standard location through its environment, so it looks at
    // the temporary folders.
    auto run = test::run_program(exe.string(), {"invoke", "get_app_install_info"},
                                 "HOME=" + test::shell_quote(home().string()) +
                                     " KA_TEST_INSTALL_LOCATION=" + test::shell_quote(location().string()));
    EXPECT_EQ(run.status, 0) << run.err;
    // With exceptions turned off, output that is not JSON gives a discarded value, and the
    // comparisons in the test fail instead of the parser throwing.
    return Json::parse(run.out, nullptr, false);
  }
};

TEST_F(AppInstallInfoTest, ReportsThePathsAPathImplies) {
  install_standard_copy();
  const std::string home_apps = "/Users/ann/Applications/";
  const std::string standard = location().string();
  // The bundle is the nearest enclosing folder with an `.app` ending in either letter case, so
  // `Inner.App` wins over `Outer.app`. A folder named just `.app` or ending in `.apps` is no
  // bundle, and then the executable's own path is reported. `/ApplicationsX` shows that whole
  // folder names are compared. The user's own Applications folder counts only when a home is
  // given. The copy at the standard location is not reported as another copy of itself.
  struct Case {
    std::string exe, home, bundle;
    bool in_applications, from_dmg, other;
  } cases[] = {
      {standard + "/Contents/MacOS/kestrune-manager", "/Users/ann", standard, false, false, false},
      {"/Applications/Kestrune Audio Download Manager.app/Contents/MacOS/kestrune-manager", "",
       "/Applications/Kestrune Audio Download Manager.app", true, false, true},
      {"/Volumes/Kestrune/Kestrune Audio Download Manager.app/Contents/MacOS/k", "/Users/ann",
       "/Volumes/Kestrune/Kestrune Audio Download Manager.app", false, true, true},
      {home_apps + "K.APP/Contents/MacOS/k", "/Users/ann", home_apps + "K.APP", true, false, true},
      {home_apps + "K.app/Contents/MacOS/k", "", home_apps + "K.app", false, false, true},
      {"/opt/tools/kestrune-manager", "/Users/ann", "/opt/tools/kestrune-manager", false, false, true},
      {"/Applications/Outer.app/Contents/Inner.App/k", "", "/Applications/Outer.app/Contents/Inner.App", true,
       false, true},
      {"/ApplicationsX/K.app/k", "", "/ApplicationsX/K.app", false, false, true},
      {"/Applications/.app/k", "", "/Applications/.app/k", true, false, true},
      {"/Applications/K.apps/k", "", "/Applications/K.apps/k", true, false, true},
      {"/x/K.app", "", "/x/K.app", false, false, true},
  };
  for (const auto& c : cases) {
    AppInstallInfo info = app_install_info_for(c.exe, c.home, location());
    EXPECT_EQ(info.current_exe, c.exe);
    EXPECT_EQ(info.bundle_path, c.bundle) << c.exe;
    EXPECT_EQ(info.in_applications, c.in_applications) << c.exe;
    EXPECT_EQ(info.running_from_dmg, c.from_dmg) << c.exe;
    EXPECT_EQ(info.other_install_path, c.other ? std::optional<std::string>(standard) : std::nullopt)
        << c.exe;
  }
}

TEST_F(AppInstallInfoTest, NoManagerAtTheStandardLocationMeansNoOtherCopy) {
  auto info = app_install_info_for("/Volumes/K/K.app/Contents/MacOS/k", "", location());
  EXPECT_EQ(info.other_install_path, std::nullopt);
  // The exact text fixes the order of the keys and shows that a missing copy is written as null
  // instead of being left out.
  EXPECT_EQ(to_json(info).dump(),
            R"({"currentExe":"/Volumes/K/K.app/Contents/MacOS/k","bundlePath":"/Volumes/K/K.app",)"
            R"("inApplications":false,"runningFromDmg":true,"otherInstallPath":null})");
}

TEST_F(AppInstallInfoTest, InvalidUtf8InPathsIsReplaced) {
  auto info = app_install_info_for("/opt/k\xff\xfe/K.app/k", "", location());
  EXPECT_EQ(info.bundle_path, "/opt/k\xEF\xBF\xBD\xEF\xBF\xBD/K.app");  // FF and FE: one U+FFFD each
  // dump() throws on invalid UTF-8, so the bytes have to be replaced before the report is written.
  EXPECT_NO_THROW(to_json(info).dump());
}

TEST_F(AppInstallInfoTest, TheRunningExecutableIsFoundInsideAndOutsideABundle) {
  install_standard_copy();
  const fs::path apps = home() / "Applications";

  Json in_home_apps = run_copy_at(apps / "Kestrune Audio Download Manager.app" / "Contents" / "MacOS" / "k");
  EXPECT_EQ(in_home_apps["currentExe"],
            (apps / "Kestrune Audio Download Manager.app" / "Contents" / "MacOS" / "k").string());
  EXPECT_EQ(in_home_apps["bundlePath"], (apps / "Kestrune Audio Download Manager.app").string());
  EXPECT_EQ(in_home_apps["inApplications"], true);
  EXPECT_EQ(in_home_apps["runningFromDmg"], false);
  EXPECT_EQ(in_home_apps["otherInstallPath"], location().string());

  Json capitals = run_copy_at(home() / "elsewhere" / "Copy.APP" / "Contents" / "MacOS" / "k");
  EXPECT_EQ(capitals["bundlePath"], (home() / "elsewhere" / "Copy.APP").string());
  EXPECT_EQ(capitals["inApplications"], false);

  // Outside a bundle the executable stands in for the bundle path.
  Json loose = run_copy_at(home() / "bin" / "k");
  EXPECT_EQ(loose["bundlePath"], (home() / "bin" / "k").string());
  EXPECT_EQ(loose["bundlePath"], loose["currentExe"]);

  // Run from the standard location, the program must recognise itself and report no other copy.
  Json standard = run_copy_at(location() / "Contents" / "MacOS" / "k");
  EXPECT_EQ(standard["bundlePath"], location().string());
  EXPECT_EQ(standard["otherInstallPath"], nullptr);
}

}  // namespace
}  // namespace ka
