#include <gtest/gtest.h>

#include "commands/base/json.h"
#include "commands/engine/plugin_install.h"
#include "support/fake_tools.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

using Strings = std::vector<std::string>;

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
  tools.add("ps",
            "[ \"$*\" = \"-A -o comm=\" ] || exit 9\n"
            "printf '/sbin/launchd\\n/Applications/REAPER.app/Contents/MacOS/REAPER\\nBitwig Studio\\n'\n"
            "exit 1");
  auto run = test::run_cli({"invoke", "running_daws"}, "PATH=" + test::shell_quote(tools.path_value()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Json::parse(run.out), Json::parse(R"(["Reaper", "Bitwig Studio"])"));

  auto without_ps =
      test::run_cli({"invoke", "running_daws"}, "PATH=" + test::shell_quote((home() / "empty").string()));
  ASSERT_EQ(without_ps.status, 0) << without_ps.err;
  EXPECT_EQ(Json::parse(without_ps.out), Json::array());
}

}  // namespace
}  // namespace ka
