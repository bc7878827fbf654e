/*
 * Checks how running DAWs are recognised, first by feeding process text and name lists straight to
 * the two matchers, then through the running_daws command. One command test puts a scripted ps on
 * PATH, the other starts real processes and selects the linux profile. Results follow a fixed
 * table order rather than the order of the input, and a product matched by several processes
 * appears once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "commands/base/json.h"
#include "commands/engine/plugin_install.h"
#include "support/fake_tools.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

using Strings = std::vector<std::string>;

// Only the last path component counts: ".../Ableton Live.app/Contents/MacOS/Live" is reduced to
// "Live" and matches nothing. Case, surrounding spaces and a trailing carriage return are ignored,
// so "  LUNA  \r" is Luna; it is listed after Nuendo although it came first in the input.
TEST(RunningDaws, MatchesTheTableInTableOrder) {
  const std::pair<std::string, Strings> cases[] = {
      {"/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X\n", {"Logic Pro"}},
      {"Cubase 13\n", {"Cubase"}},
      {"Cubasis\n", {}},
      {"Reaper\nreaper64\n", {"Reaper"}},
      {"reaper64\n", {}},
      {"FL64.exe\nFL Studio 21\n", {"FL Studio"}},
      {"fl64.exe.exe\n", {"FL Studio"}},
      {"Bitwig Studio\n", {"Bitwig Studio"}},
      {"/Applications/Ableton Live.app/Contents/MacOS/Live\n", {}},
      {"/x/Logic Pro\n/y/Ableton Live 12 Suite\n", {"Ableton Live", "Logic Pro"}},
      {"  LUNA  \r\nNuendo\r\n", {"Nuendo", "Luna"}},
      {"PRO TOOLS\nDigital Performer 11\nStudio One 6\nGarageBand\nReason\n",
       {"GarageBand", "Studio One", "Pro Tools", "Reason", "Digital Performer"}},
      {"Reasonable\nluna2\n", {}},
      {"\n\n\xff\xfe garbage\n", {}},
      {"/usr/bin/\xc3\x84 Logic Pro\n", {"Logic Pro"}},
      {"\xc3\x84"
       "BLETON LIVE\nLOGIC PRO\xe2\x84\xa2\n",
       {"Logic Pro"}},
      {"LOG\xc4\xb0"
       "C PRO\n",
       {}},  // dotted capital I lower-cases to two code points
      {"", {}},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(daws_in_process_list(output), expected) << output;
}

class RunningDawsCli : public test::TempHome {};

TEST_F(RunningDawsCli, AsksPsThroughPathAndNeverFails) {
  test::FakeTools tools(home() / "bin");
  // The script prints nothing unless it gets exactly "-A -o comm=", so wrong arguments would show
  // up as missing names. It ends with status 1 to prove that the output is used even when ps
  // reports failure.
  tools.add("ps",
            "[ \"$*\" = \"-A -o comm=\" ] || exit 9\n"
            "printf '/sbin/launchd\\n/Applications/REAPER.app/Contents/MacOS/REAPER\\nBitwig Studio\\n'\n"
            "exit 1");
  auto run = test::run_cli({"invoke", "running_daws"}, "PATH=" + test::shell_quote(tools.path_value()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), Json::parse(R"(["Reaper", "Bitwig Studio"])"));

  // PATH names a folder this test never creates, so ps cannot be found; the command must still
  // succeed with an empty list.
  auto without_ps =
      test::run_cli({"invoke", "running_daws"}, "PATH=" + test::shell_quote((home() / "empty").string()));
  ASSERT_EQ(without_ps.status, 0) << without_ps.err;
  EXPECT_EQ(Json::parse(without_ps.out), Json::array());
}

// A version may follow the name, as in "ardour-8.4.0" or "Waveform13", but other letters may not:
// "reaperish" and "ardourd" are rejected.
TEST(RunningDaws, LinuxNamesMatchWholeOrWithAVersion) {
  const std::pair<Strings, Strings> cases[] = {
      {{"/opt/Ardour-8.4.0/lib/ardour-8.4.0", "ardour8"}, {"Ardour"}},
      {{"renoise-3.4.3", "bitwig-studio", "REAPER"}, {"Reaper", "Bitwig Studio", "Renoise"}},
      {{"Waveform13", "qtractor", "lmms", "zrythm", "carla"},
       {"Tracktion Waveform", "LMMS", "Qtractor", "Zrythm", "Carla"}},
      {{"reaperish", "ardourd", "xlmms", "bitwig", "/usr/bin/carlax"}, {}},
      {{"", "\xff\xfe"}, {}},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(daws_in_process_names(names), expected) << names[0];
}

// Real processes: copies of sleep under the DAWs' executable names, one longer than the 15 bytes
// the kernel keeps as a process's short name.
TEST_F(RunningDawsCli, LinuxSeesRealProcessesByTheirWholeName) {
  const std::filesystem::path bin = home() / "bin";
  std::filesystem::create_directories(bin);
  std::vector<pid_t> children;
  for (const char* name : {"tracktion-waveform", "reaper", "ardour8", "not-a-daw-at-all"}) {
    // "tracktion-waveform" has 18 characters and would be cut to "tracktion-wavef" as a short
    // name. The last name is a control that must not be reported.
    std::filesystem::copy_file("/bin/sleep", bin / name);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string path = (bin / name).string();
      execl(path.c_str(), name, "30", static_cast<char*>(nullptr));
      // Reached only if exec fails; it ends the child at once, so the forked copy never carries on
      // with the test.
      _exit(127);
    }
    children.push_back(pid);
    // Until exec has happened the child is still this test program.
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    // Waits at most 500 times 10 ms, about 5 seconds. A failed read gives an empty path, which
    // matches no name, so polling simply continues.
    for (int i = 0; i < 500; ++i) {
      std::error_code error;
      if (std::filesystem::read_symlink(exe, error).filename() == name) break;
      usleep(10000);
    }
  }
  auto run = test::run_cli({"invoke", "running_daws"}, "KESTRUNE_PROFILE=linux PATH=/nonexistent");
  // Killed and reaped before the assertions, because a failing ASSERT returns early and would
  // leave the children behind.
  for (pid_t pid : children) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), Json::parse(R"(["Reaper", "Ardour", "Tracktion Waveform"])"));
}

}  // namespace
}  // namespace ka
