/*
 * Checks which folders each platform profile yields for a given environment and how a profile is
 * chosen by name. The folder tests pass a map through lookup instead of touching the real
 * environment, and expect_folders compares the four folders of a profile with one table row. The
 * selection tests call profile_named directly and then run the CLI with KESTRUNE_PROFILE set, to
 * show that the same choice and the same error text reach the user.
 */
#include "commands/base/platform_profile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/base/data_dirs.h"
#include "support/run_cli.h"

namespace ka {
namespace {

using Env = std::map<std::string, std::string>;

// The returned function keeps a reference to the map and hands out pointers into its strings, so
// the map must outlive it and stay unchanged. A missing name gives null, while a name set to ""
// gives an empty string; the rules are tested with both.
EnvLookup lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// One environment with the folder expected for each rule. A null folder means that the rule must
// fail because HOME is not set.
struct FolderCase {
  const char* what;
  Env env;
  const char* data;
  const char* config;
  const char* logs;
  const char* session;
};

// An ASSERT here leaves only this helper, so the caller's loop still goes on to the next case. The
// text in what tells the cases apart in a failure message.
void expect_folders(const PlatformProfile& profile, const FolderCase& c) {
  const auto env = lookup(c.env);
  // The session column is checked against the profile's app_support rule.
  const std::pair<const FolderRule*, const char*> rows[] = {{&profile.data, c.data},
                                                            {&profile.config, c.config},
                                                            {&profile.logs, c.logs},
                                                            {&profile.app_support, c.session}};
  for (const auto& [rule, expected] : rows) {
    auto folder = profile_folder(*rule, env);
    if (expected == nullptr) {
      ASSERT_FALSE(folder.ok()) << c.what;
      EXPECT_EQ(folder.error(), "HOME is not set") << c.what;
    } else {
      ASSERT_TRUE(folder.ok()) << c.what << ": " << folder.error();
      EXPECT_EQ(folder->string(), expected) << c.what;
    }
  }
}

// XDG variables have no effect here, not even as a substitute: with XDG_DATA_HOME set but no HOME,
// all four folders fail.
TEST(ProfileFolders, MacosKeepsEverythingUnderLibraryWhateverXdgSays) {
  const FolderCase cases[] = {
      {"plain",
       {{"HOME", "/h"}},
       "/h/Library/Application Support/KestruneAudio/Manager",
       "/h/Library/Application Support/KestruneAudio/Manager",
       "/h/Library/Logs/com.kestruneaudio.manager",
       "/h/Library/Application Support/com.kestruneaudio.manager"},
      {"xdg set",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
       "/h/Library/Application Support/KestruneAudio/Manager",
       "/h/Library/Application Support/KestruneAudio/Manager",
       "/h/Library/Logs/com.kestruneaudio.manager",
       "/h/Library/Application Support/com.kestruneaudio.manager"},
      {"no home", {{"XDG_DATA_HOME", "/d"}}, nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) expect_folders(macos_profile(), c);
}

// An XDG value counts only if it is an absolute path; "d", "./c" and "" give the same folders as
// unset variables. A trailing slash, as in "/c/", is not doubled in the result. HOME is needed
// only for the fallbacks, so a full set of XDG values works without it. The session folder follows
// XDG_DATA_HOME.
TEST(ProfileFolders, LinuxFollowsXdgAndIgnoresRelativeValues) {
  const FolderCase cases[] = {
      {"unset",
       {{"HOME", "/h"}},
       "/h/.local/share/KestruneAudio/Manager",
       "/h/.config/KestruneAudio/Manager",
       "/h/.local/state/KestruneAudio/Manager",
       "/h/.local/share/com.kestruneaudio.manager"},
      {"set",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c/"}, {"XDG_STATE_HOME", "/s"}},
       "/d/KestruneAudio/Manager",
       "/c/KestruneAudio/Manager",
       "/s/KestruneAudio/Manager",
       "/d/com.kestruneaudio.manager"},
      {"relative",
       {{"HOME", "/h"}, {"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", "./c"}, {"XDG_STATE_HOME", ""}},
       "/h/.local/share/KestruneAudio/Manager",
       "/h/.config/KestruneAudio/Manager",
       "/h/.local/state/KestruneAudio/Manager",
       "/h/.local/share/com.kestruneaudio.manager"},
      {"set without home",
       {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"}},
       "/d/KestruneAudio/Manager",
       "/c/KestruneAudio/Manager",
       "/s/KestruneAudio/Manager",
       "/d/com.kestruneaudio.manager"},
      {"unset without home", {}, nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) expect_folders(linux_profile(), c);
}

TEST(ProfileSelection, NamesTheTwoProfilesAndRefusesAnythingElse) {
  // Null stands for an unset variable, and it selects the same default as an empty one.
  EXPECT_EQ((*profile_named(nullptr))->name, "linux");
  EXPECT_EQ((*profile_named(""))->name, "linux");
  EXPECT_EQ((*profile_named("linux"))->platform_tag, "linux-x64");
  EXPECT_EQ((*profile_named("macos"))->platform_tag, "macos-arm64");
  // The name must match exactly: other capitals, a trailing space or a newline are refused, and
  // the error repeats the value unaltered.
  for (const char* bad : {"MACOS", "windows", "macos ", "linux\n"}) {
    auto named = profile_named(bad);
    ASSERT_FALSE(named.ok()) << bad;
    EXPECT_EQ(named.error(),
              std::string("KESTRUNE_PROFILE must be \"macos\" or \"linux\", not \"") + bad + "\"");
  }
}

TEST(ProfileSelection, TheCliAnswersForTheChosenProfileAndRefusesABadOne) {
  const std::pair<std::string, std::string> cases[] = {
      {"KESTRUNE_PROFILE=macos", "\"macos-arm64\"\n"},
      {"KESTRUNE_PROFILE=linux", "\"linux-x64\"\n"},
      {"env -u KESTRUNE_PROFILE", "\"linux-x64\"\n"},
  };
  for (const auto& [env, expected] : cases) {
    auto run = test::run_cli({"invoke", "get_current_platform"}, env);
    EXPECT_EQ(run.status, 0) << env << ": " << run.err;
    EXPECT_EQ(run.out, expected) << env;
  }
  // A bad profile stops the CLI with status 2 and nothing on standard output. Standard error is
  // compared whole, so no log record may come before or after the message.
  auto refused = test::run_cli({"invoke", "get_current_platform"}, "KESTRUNE_PROFILE=windows");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "KESTRUNE_PROFILE must be \"macos\" or \"linux\", not \"windows\"\n");
}

}  // namespace
}  // namespace ka
