/*
 * Checks how the data and log folders are derived from HOME, and what callers see when that fails.
 * The first tests call the functions directly; the last runs the command line tool with broken
 * environments and compares its exit status and error text.
 */
#include "commands/base/data_dirs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

class DataDirs : public test::TempHome {};

TEST_F(DataDirs, CreatesTheDataFolderAndFindsItAgain) {
  auto first = manager_data_dir();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, home() / "Library/Application Support/KestruneAudio/Manager");
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  // The second call meets a folder that already exists, which must count as success and give the
  // same path.
  auto second = manager_data_dir();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

TEST_F(DataDirs, FailsWithoutHome) {
  unsetenv("HOME");
  EXPECT_EQ(manager_data_dir().error(), "HOME is not set");
  EXPECT_EQ(log_dir().error(), "HOME is not set");
}

TEST_F(DataDirs, ReportsAFolderThatCannotBeCreated) {
  std::filesystem::create_directories(home() / "Library");
  // A file where a folder must go.
  { std::ofstream(home() / "Library/Application Support") << "x"; }
  auto dir = manager_data_dir();
  ASSERT_FALSE(dir.ok());
  // Only the start of the message is compared, because the system's reason follows it; rfind with
  // position 0 can match only at the very beginning.
  EXPECT_EQ(dir.error().rfind("failed to create manager data directory: ", 0), 0u) << dir.error();
}

// No environment may end the program: a HOME that is not text counts as missing, a TMPDIR that
// is not text is refused, and the CLI answers with its usual failure line.
TEST_F(DataDirs, HomeOrTmpdirThatIsNotTextFailsEveryCommandCleanly) {
  // The bytes 0xFF and 0xFE never occur in valid UTF-8. The value is quoted because it becomes
  // part of a shell command's environment.
  const std::string odd = test::shell_quote(home().string() + "/odd-\xFF\xFE");
  // The TMPDIR case needs a usable HOME, or it would fail with the HOME error first.
  const std::string good_home = "HOME=" + test::shell_quote(home().string());
  const std::string install =
      R"({"url":"http://127.0.0.1:9/p.zip","expectedSha256":"","filename":"p.zip","pluginSlug":"p","onProgress":null})";
  struct Case {
    std::string env, command, args, error;
  } cases[] = {
      {"HOME=" + odd, "get_default_install_paths", "{}", "HOME is not set"},
      {"HOME=" + odd, "get_installed_manifest", "{}", "HOME is not set"},
      {"HOME=" + odd, "set_custom_install_paths", R"({"vst3Path":null,"auPath":null})", "HOME is not set"},
      {"HOME=" + odd, "upsert_installed_plugin",
       R"({"entry":{"plugin_slug":"a","version":"1","installed_at":"t","install_paths":[],"package_path":"p"}})",
       "HOME is not set"},
      {"HOME=" + odd, "uninstall_plugin", R"({"pluginSlug":"a"})", "HOME is not set"},
      {good_home + " TMPDIR=" + odd, "download_and_install_plugin", install,
       "failed to create cache directory: TMPDIR is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    auto run = test::run_cli({"invoke", c.command, c.args}, c.env);
    EXPECT_EQ(run.status, 1) << c.command << ": " << run.err;
    // Only the end of the output is compared, so log lines printed before the failure line do not
    // matter.
    EXPECT_TRUE(run.err.ends_with("error: " + c.error + "\n")) << c.command << ": " << run.err;
    EXPECT_EQ(run.err.find("PANIC"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace ka
