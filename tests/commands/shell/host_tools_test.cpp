#include "commands/shell/host_tools.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "commands/base/json.h"
#include "support/fake_tool.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

class HostTools : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    // Copied into a string before a test calls setenv, which may invalidate the pointer getenv
    // returned.
    old_path_ = getenv("PATH");
    tools_ = home() / "bin";
    test::write_fake_tool(tools_, "open");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    TempHome::TearDown();
  }
  std::string path_with_tools() const { return tools_.string() + ":" + old_path_; }
  std::filesystem::path tools_;
  std::string old_path_;
};

TEST_F(HostTools, OpenPathNativePassesThePathAlone) {
  setenv("PATH", path_with_tools().c_str(), 1);
  ASSERT_TRUE(open_path_native("/tmp/Manager 0.5.0.dmg").ok());
  // Nothing here ties the return of the call to the end of the tool, so the record is waited for.
  // A single line shows that the space did not split the path and that no -- went before it.
  EXPECT_EQ(test::wait_for_args(tools_, "open"), "/tmp/Manager 0.5.0.dmg\n");
}

TEST_F(HostTools, MissingToolIsReportedWithTheSystemText) {
  setenv("PATH", (home() / "empty").c_str(), 1);
  auto folder = show_in_folder("/tmp");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "failed to open folder: No such file or directory");
  auto installer = open_path_native("/tmp/x.dmg");
  ASSERT_FALSE(installer.ok());
  EXPECT_EQ(installer.error(), "failed to open installer: No such file or directory");
}

// The CLI's standard output is shared with the tool, so run_cli returns after the tool ended.
TEST_F(HostTools, ShowInFolderThroughTheCliPassesDashDashAndThePathUnchanged) {
  for (std::string path : {"/no/such/folder", "-starts-with-dash", "ünïcode folder/x"}) {
    // Without this, a round that never started the tool would pass on the record of the round
    // before.
    std::filesystem::remove(tools_ / "open.args");
    auto run = test::run_cli({"invoke", "show_in_folder", Json{{"path", path}}.dump()},
                             "PATH=" + test::shell_quote(path_with_tools()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");
    EXPECT_EQ(test::recorded_args(tools_, "open"), "--\n" + path + "\n");
  }
}

TEST_F(HostTools, ShowInFolderThroughTheCliWithoutTheTool) {
  auto run = test::run_cli({"invoke", "show_in_folder", R"({"path":"/tmp"})"},
                           "PATH=" + test::shell_quote((home() / "empty").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: failed to open folder: No such file or directory\n");
}

// The stand-in tool itself, with a recording xdg-open in front of it.
TEST_F(HostTools, StandInOpenHandsItsTargetToXdgOpen) {
  test::write_fake_tool(tools_, "xdg-open");
  std::string open = std::string(KA_SOURCE_DIR) + "/tools/open";
  // The cd makes home the base for relative targets, which the -dash case relies on.
  std::string env = "cd " + test::shell_quote(home().string()) +
                    " && PATH=" + test::shell_quote(tools_.string() + ":/usr/bin:/bin") + " ";
  // After --, a target that starts with a dash is handed on as an absolute path, so xdg-open
  // cannot take it for an option. Without --, it is refused with status 1, as is a call with no
  // target.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string passed;
  } cases[] = {
      {{"https://example.test/a"}, 0, "https://example.test/a\n"},
      {{"/abs/path"}, 0, "/abs/path\n"},
      {{"--", "/abs/path"}, 0, "/abs/path\n"},
      {{"--", "-dash"}, 0, home().string() + "/-dash\n"},
      {{"-x"}, 1, ""},
      {{}, 1, ""},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(tools_ / "xdg-open.args");
    std::string command = env + test::shell_quote(open);
    for (const auto& arg : c.args) command += " " + test::shell_quote(arg);
    int raw = std::system((command + " 2>/dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), c.status) << command;
    // A refused call leaves no record, which value_or turns into the empty string those cases
    // expect.
    EXPECT_EQ(test::recorded_args(tools_, "xdg-open").value_or(""), c.passed) << command;
  }
}

}  // namespace
}  // namespace ka
