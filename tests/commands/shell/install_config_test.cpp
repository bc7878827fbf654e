/*
 * Checks how config.json in the manager's data folder decides where VST3 and AU plug-ins are
 * installed. Reading falls back to a default under HOME for each folder on its own when its key is
 * absent or null, and for both when the file is missing or malformed. Writing goes through
 * write_config or the CLI command and sets both keys at once. Several tests compare the file's
 * bytes, so its layout is part of what they fix.
 */
#include "commands/shell/install_config.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

// Builds the line the CLI prints for the folders: each kind maps to an array holding one path.
// Dumping through Json adds the escapes, so callers pass plain paths.
std::string paths_output(const std::string& vst3, const std::string& au) {
  Json paths = Json::object();
  paths["vst3"] = Json::array({vst3});
  paths["au"] = Json::array({au});
  return paths.dump() + "\n";
}

class InstallConfig : public test::TempHome {
 protected:
  std::filesystem::path config_file() const { return test::manager_data_folder(home()) / "config.json"; }
  std::string default_vst3() const { return (home() / "Library/Audio/Plug-Ins/VST3").string(); }
  std::string default_au() const { return (home() / "Library/Audio/Plug-Ins/Components").string(); }
};

TEST_F(InstallConfig, NoFileGivesTheDefaultFoldersUnderHome) {
  auto run = test::run_cli({"invoke", "get_default_install_paths"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, paths_output(default_vst3(), default_au()));
  EXPECT_FALSE(std::filesystem::exists(config_file()));
}

TEST_F(InstallConfig, StoredFileDecidesTheFoldersAndIsNeverChangedByReading) {
  // An empty string is a choice and is used as it stands; only null or an absent key gives the
  // default. Values are neither trimmed nor made absolute, so " /a " keeps its spaces and rel/dir
  // stays relative. An unknown key such as "later" is accepted, but one fault voids the whole
  // file: a repeated "other" also discards the valid "/v".
  struct Case {
    std::string stored;
    std::optional<std::string> vst3;  // nothing: the default
    std::optional<std::string> au;
  } cases[] = {
      {R"({"custom_vst3_path": "/v"})", "/v", std::nullopt},
      {R"({"custom_vst3_path": "/v", "custom_au_path": "/a", "later": [1, {"x": 2}]})", "/v", "/a"},
      {R"({"custom_vst3_path": null, "custom_au_path": " /a "})", std::nullopt, " /a "},
      {R"({"custom_vst3_path": "", "custom_au_path": "rel/dir"})", "", "rel/dir"},
      {"\n  {\"custom_au_path\": \"/\xC3\xA9\"}  \n", std::nullopt, "/\xC3\xA9"},
      // Anything that is not exactly this shape counts as no file.
      {R"({"custom_vst3_path": "/v", "custom_vst3_path": "/w"})", std::nullopt, std::nullopt},
      {R"({"custom_vst3_path": "/v", "other": 1, "other": 2})", std::nullopt, std::nullopt},
      {R"({"custom_vst3_path": 5})", std::nullopt, std::nullopt},
      {R"({"custom_vst3_path": "/v"} x)", std::nullopt, std::nullopt},
      {R"({"custom_vst3_path": "/v")", std::nullopt, std::nullopt},
      {R"(["/v"])", std::nullopt, std::nullopt},
      {"{\"custom_vst3_path\": \"/v\xFF\"}", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::write_bytes(config_file(), c.stored);
    auto folders = install_folders_in_use();
    ASSERT_TRUE(folders.ok()) << folders.error();
    EXPECT_EQ(folders->vst3, c.vst3.value_or(default_vst3())) << c.stored;
    EXPECT_EQ(folders->au, c.au.value_or(default_au())) << c.stored;
    // Holds for the malformed cases too: reading must not repair or remove them.
    EXPECT_EQ(test::read_bytes(config_file()), c.stored);
  }
}

TEST_F(InstallConfig, SetWritesBothKeysByteExactAndTheChoiceApplies) {
  auto set = test::run_cli(
      {"invoke", "set_custom_install_paths", R"({"vst3Path":"/Vol/é \"x\"/VST3\u0007","auPath":null})"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "null\n");
  EXPECT_EQ(
      test::read_bytes(config_file()),
      "{\n  \"custom_vst3_path\": \"/Vol/\xC3\xA9 \\\"x\\\"/VST3\\u0007\",\n  \"custom_au_path\": null\n}");

  auto get = test::run_cli({"invoke", "get_default_install_paths"});
  // \a is character 7 again, so the path survives the round trip, and the null au falls back to
  // its default.
  EXPECT_EQ(get.out, paths_output("/Vol/\xC3\xA9 \"x\"/VST3\a", default_au()));
}

TEST_F(InstallConfig, SetWithNothingClearsBothAndAnEmptyStringIsKept) {
  ASSERT_EQ(
      test::run_cli({"invoke", "set_custom_install_paths", R"({"vst3Path":"/v","auPath":"/a"})"}).status, 0);
  // Keys left out count as null, so the earlier /v and /a are cleared, not kept.
  ASSERT_EQ(test::run_cli({"invoke", "set_custom_install_paths", "{}"}).status, 0);
  EXPECT_EQ(test::read_bytes(config_file()),
            "{\n  \"custom_vst3_path\": null,\n  \"custom_au_path\": null\n}");

  ASSERT_TRUE(write_config({std::string(), std::nullopt}).ok());
  EXPECT_EQ(read_config().custom_vst3_path, "");
  auto folders = install_folders_in_use();
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(folders->vst3, "");
  EXPECT_EQ(folders->au, default_au());
  // A write must leave no temporary file beside the config.
  EXPECT_EQ(test::folder_entries(config_file().parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(InstallConfig, WriteFailureIsReportedAndTheOldFileStays) {
  // A folder with content in the file's place blocks the write, since it can neither be opened for
  // writing nor be replaced by renaming a file over it.
  std::filesystem::create_directories(config_file() / "occupied");
  auto written = write_config({"/v", std::nullopt});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "failed to write config: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(config_file() / "occupied"));
  EXPECT_EQ(test::folder_entries(config_file().parent_path()), std::vector<std::string>{"config.json"});
}

TEST_F(InstallConfig, HomeUnset) {
  for (std::string command : {"get_default_install_paths", "set_custom_install_paths"}) {
    // env -u drops HOME for the child alone; this process keeps it until the unsetenv below.
    auto run = test::run_cli({"invoke", command}, "env -u HOME");
    EXPECT_EQ(run.status, 1) << command;
    // Without HOME the log file cannot open either; the log may say so first.
    EXPECT_TRUE(run.err.ends_with("error: HOME is not set\n")) << run.err << command;
  }
  test::write_bytes(config_file(), R"({"custom_vst3_path": "/v", "custom_au_path": "/a"})");
  // The file names both folders, so no default is needed, yet the call still fails without HOME.
  unsetenv("HOME");
  auto folders = install_folders_in_use();
  ASSERT_FALSE(folders.ok());
  EXPECT_EQ(folders.error(), "HOME is not set");
}

}  // namespace
}  // namespace ka
