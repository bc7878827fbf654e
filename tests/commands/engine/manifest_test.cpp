/*
 * Checks the installed-plugin manifest along two routes: in the test process through read_manifest
 * and write_manifest, and through the command line with get_installed_manifest and
 * upsert_installed_plugin. The routes share nothing but installed.json under the temporary HOME,
 * so what one writes the other must find. Tests plant records or raw bytes there, run a command,
 * then compare exit status, messages and stored bytes. A manifest that cannot be understood must
 * come through a failed upsert byte for byte unchanged.
 */
#include "commands/engine/manifest.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/files.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

class Manifest : public test::TempHome {
 protected:
  // Only builds the path. The first test relies on the file staying absent until something writes
  // it.
  std::filesystem::path manifest_file() const { return test::manager_data_folder(home()) / "installed.json"; }

  // Starts a new process per call, so calls from several threads contend as separate writers. In
  // these tests status 0 means stored, 1 a manifest failure and 2 a rejected entry.
  test::CliRun upsert(const Json& entry) const {
    return test::run_cli({"invoke", "upsert_installed_plugin", Json{{"entry", entry}}.dump()});
  }
};

// Leaves out beta_only on purpose-neutral ground: the field is optional, so upserts built from
// this also pass through its default.
Json entry(const std::string& slug, const std::string& version) {
  return Json{{"plugin_slug", slug},
              {"version", version},
              {"installed_at", "2026-03-01T10:00:00Z"},
              {"install_paths", Json::array({"/Library/" + slug + ".vst3"})},
              {"package_path", "/tmp/kestrune-manager/" + slug + "/pkg.zip"}};
}

// Flattens records to "slug@version" in stored order, so one comparison covers position,
// duplicates and version together.
std::vector<std::string> slugs_and_versions(const std::vector<InstalledPluginRecord>& records) {
  std::vector<std::string> out;
  for (const auto& record : records) out.push_back(record.plugin_slug + "@" + record.version);
  return out;
}

TEST_F(Manifest, UpsertThenGetRoundTripsThroughAByteExactFile) {
  // With no manifest on disk the list is empty, not an error, and reading must not create the
  // file.
  auto empty = test::run_cli({"invoke", "get_installed_manifest"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_file()));

  // The values need care in JSON: a slash and a non-ASCII letter in the slug, then quotes, a
  // backslash and a tab in the paths.
  Json first = {{"plugin_slug", "ré/verb"},
                {"version", "1.2.0"},
                {"installed_at", "2026-03-01T10:00:00Z"},
                {"install_paths", {"/Users/a/Library/Audio/Plug-Ins/VST3/Ré \"Verb\".vst3", "C:\\x\ty"}},
                {"package_path", "/tmp/p.zip"},
                {"beta_only", true}};
  auto run = upsert(first);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
  // Pins the exact layout: field order, two-space indents and no final line break. The accented
  // letter stays as raw UTF-8 and the slash stays bare, while quotes, the backslash and the tab
  // are escaped.
  EXPECT_EQ(test::read_bytes(manifest_file()),
            "[\n"
            "  {\n"
            "    \"plugin_slug\": \"r\xC3\xA9/verb\",\n"
            "    \"version\": \"1.2.0\",\n"
            "    \"installed_at\": \"2026-03-01T10:00:00Z\",\n"
            "    \"install_paths\": [\n"
            "      \"/Users/a/Library/Audio/Plug-Ins/VST3/R\xC3\xA9 \\\"Verb\\\".vst3\",\n"
            "      \"C:\\\\x\\ty\"\n"
            "    ],\n"
            "    \"package_path\": \"/tmp/p.zip\",\n"
            "    \"beta_only\": true\n"
            "  }\n"
            "]");

  auto get = test::run_cli({"invoke", "get_installed_manifest"});
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_EQ(Json::parse(get.out), Json::array({first}));
}

TEST_F(Manifest, EmptyListIsWrittenAsTwoBracketsAndEmptyPathsInline) {
  // An empty list has no line break inside its brackets, and neither does an empty install_paths
  // below. Empty strings and a false beta_only are written out, not dropped.
  ASSERT_TRUE(write_manifest({}).ok());
  EXPECT_EQ(test::read_bytes(manifest_file()), "[]");
  ASSERT_TRUE(write_manifest({InstalledPluginRecord{"a", "unknown", "", {}, "", false}}).ok());
  EXPECT_EQ(
      test::read_bytes(manifest_file()),
      "[\n  {\n    \"plugin_slug\": \"a\",\n    \"version\": \"unknown\",\n    \"installed_at\": \"\",\n"
      "    \"install_paths\": [],\n    \"package_path\": \"\",\n    \"beta_only\": false\n  }\n]");
}

TEST_F(Manifest, ReadingAcceptsAnyLayoutAndFillsOptionalFields) {
  // A file of nothing but white space counts as an empty list instead of a syntax error.
  test::write_bytes(manifest_file(), " \n\t\n ");
  auto blank = read_manifest();
  ASSERT_TRUE(blank.ok()) << blank.error();
  EXPECT_TRUE(blank->empty());

  // No beta_only, an unknown key holding nested values: both fine; the write drops the unknown key.
  test::write_bytes(manifest_file(),
                    "\n[{\"extra\":{\"deep\":[1,{\"k\":null}]},\"plugin_slug\":\"a\",\"version\":\"1\","
                    "\"installed_at\":\"t\",\"install_paths\":[\"p\"],\"package_path\":\"z\"}]\n\n");
  auto records = read_manifest();
  ASSERT_TRUE(records.ok()) << records.error();
  ASSERT_EQ(records->size(), 1u);
  EXPECT_FALSE((*records)[0].beta_only);
  EXPECT_EQ((*records)[0].install_paths, std::vector<std::string>{"p"});

  // An upsert of "b" rewrites the whole file, so the untouched record "a" is normalised too: its
  // unknown key goes and its missing beta_only appears as false.
  ASSERT_EQ(upsert(entry("b", "2")).status, 0);
  std::string written = test::read_bytes(manifest_file());
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_NE(written.find("    \"package_path\": \"z\",\n    \"beta_only\": false\n"), std::string::npos)
      << written;
}

TEST_F(Manifest, UpsertKeepsPositionsReplacesOnlyTheFirstOfASlugAndComparesCase) {
  // Written directly because an upsert of "one" would replace the existing record and could not
  // produce the duplicate.
  std::vector<InstalledPluginRecord> stored = {
      {"one", "1", "t", {}, "p", false},
      {"two", "1", "t", {}, "p", false},
      {"one", "dup", "t", {}, "p", false},
  };
  ASSERT_TRUE(write_manifest(stored).ok());

  // Step by step: "one" changes at index 0 and leaves the duplicate at index 2; "One" differs in
  // case, so it is appended; "three" is appended; "two" changes in place at index 1.
  ASSERT_EQ(upsert(entry("one", "2")).status, 0);
  ASSERT_EQ(upsert(entry("One", "1")).status, 0);
  ASSERT_EQ(upsert(entry("three", "1")).status, 0);
  ASSERT_EQ(upsert(entry("two", "5")).status, 0);

  auto records = read_manifest();
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_EQ(slugs_and_versions(*records),
            (std::vector<std::string>{"one@2", "two@5", "one@dup", "One@1", "three@1"}));
  auto get = test::run_cli({"invoke", "get_installed_manifest"});
  EXPECT_EQ(Json::parse(get.out).size(), 5u);
}

TEST_F(Manifest, UnreadableManifestFailsWithWhatAndWhereAndIsNeverOverwritten) {
  const std::string good_head =
      "[\n  {\n    \"plugin_slug\": \"a\",\n    \"version\": \"1\",\n    \"installed_at\": \"t\",\n";
  // Positions point at the last character of the offending token: four spaces and the nine
  // characters of "version" in quotes give column 13. A missing field is reported at the closing
  // brace, and a wrong top-level map at its opening one. Several cases stop mid-record yet report
  // the field error, so fields are checked while reading and not after a full parse.
  struct Case {
    std::string stored;
    std::string reason;
  } cases[] = {
      {good_head + "    \"install_paths\": [\n      \"/x\"\n    ]\n  }\n]",
       "missing field `package_path` at line 9 column 3"},
      {good_head +
           "    \"install_paths\": [],\n    \"package_path\": \"p\",\n    \"beta_only\": null\n  }\n]",
       "invalid type: null, expected a boolean at line 8 column 21"},
      {good_head + "    \"version\": \"2\",\n", "duplicate field `version` at line 6 column 13"},
      {good_head + "    \"install_paths\": [\"/x\", 7],\n",
       "invalid type: integer `7`, expected a string at line 6 column 29"},
      {good_head + "    \"install_paths\": \"/x\",\n",
       "invalid type: string \"/x\", expected a sequence of strings at line 6 column 25"},
      {"[\"a\"]", "invalid type: string \"a\", expected an installed plugin record at line 1 column 4"},
      {"[{\"plugin_slug\": 12}]", "invalid type: integer `12`, expected a string at line 1 column 19"},
      {"{}", "invalid type: map, expected a sequence of installed plugin records at line 1 column 1"},
      {"[{\"x\": {\"k\": 1, \"k\": 2}}]", "duplicate field `k` at line 1 column 19"},
  };
  for (const auto& c : cases) {
    test::write_bytes(manifest_file(), c.stored);
    auto get = test::run_cli({"invoke", "get_installed_manifest"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "error: failed to parse installed manifest: " + c.reason + "\n");
    // The entry itself is valid, so the failure can come only from the stored file, and it must
    // carry the same message as the read.
    auto run = upsert(entry("a", "9"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, get.err);
    // Treating an unreadable manifest as empty would replace it with a single record here and lose
    // the others.
    EXPECT_EQ(test::read_bytes(manifest_file()), c.stored);
  }
}

TEST_F(Manifest, SyntaxErrorsCarryTheReadersPosition) {
  // Three kinds of damage: a stray comma inside an object, a second value after a complete list,
  // and a list that never closes.
  for (std::string stored : {std::string("[\n  {,\n]"), std::string("[] []"), std::string("[")}) {
    test::write_bytes(manifest_file(), stored);
    auto records = read_manifest();
    ASSERT_FALSE(records.ok()) << stored;
    EXPECT_TRUE(records.error().starts_with("failed to parse installed manifest: parse error at line "))
        << records.error();
    EXPECT_NE(records.error().find("column"), std::string::npos);
    // The message travels as JSON to the page, so it must itself be valid UTF-8.
    EXPECT_NO_THROW(Json(records.error()).dump()) << records.error();
  }
}

TEST_F(Manifest, TextThatIsNotUtf8IsAReadFailureAndIsNeverOverwritten) {
  // A byte that UTF-8 never uses, a lead byte with nothing after it, and an encoded surrogate
  // behind a complete list. The last shows that the check covers the text beyond the JSON value
  // too.
  for (std::string stored :
       {std::string("[{\"plugin_slug\": \"a\xFF\"}]"), std::string("\xC3"), std::string("[] \xED\xA0\x80")}) {
    test::write_bytes(manifest_file(), stored);
    auto get = test::run_cli({"invoke", "get_installed_manifest"});
    EXPECT_EQ(get.status, 1);
    EXPECT_EQ(get.err, "error: failed to read installed manifest: the file is not valid UTF-8 text\n");
    auto run = upsert(entry("a", "9"));
    EXPECT_EQ(run.err, get.err);
    EXPECT_EQ(test::read_bytes(manifest_file()), stored);
  }
}

TEST_F(Manifest, ConcurrentWritersInOtherProcessesLoseNoRecord) {
  // Twenty threads with five upserts give 100 slugs without repeats, since w * each + i is unique:
  // w = 3 and i = 2 make "p17". If two processes read the same old list, the later write would
  // drop a record and the final count would fall below 100.
  constexpr int writers = 20, each = 5;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < writers; ++w) {
    // The thread number is copied because the loop changes it. The rest may be captured by
    // reference, as the threads are joined before those locals end.
    threads.emplace_back([&, w] {
      for (int i = 0; i < each; ++i) {
        if (upsert(entry("p" + std::to_string(w * each + i), "1")).status != 0) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  auto records = read_manifest();
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_EQ(records->size(), static_cast<size_t>(writers * each));
}

TEST_F(Manifest, TemporaryFilesOfDeadWritersGoAtTheNextWrite) {
  const pid_t dead = fork();
  // _exit ends the child at once, without running the exit handlers or the remaining tests a
  // second time.
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  // Until it is reaped, the ended child stays a zombie whose process number still looks alive, and
  // its temporary file could seem to be in use.
  waitpid(dead, nullptr, 0);
  const auto folder = manifest_file().parent_path();
  const std::string stale = "installed.json.tmp-" + std::to_string(dead) + "-0";
  // This carries the number of the running test process, so it stands for a writer still at work
  // and must survive.
  const std::string live = "installed.json.tmp-" + std::to_string(getpid()) + "-4";
  const std::string other = "config.json.tmp-" + std::to_string(dead) + "-0";
  for (const auto& name : {stale, live, other}) test::write_bytes(folder / name, "half");
  ASSERT_EQ(upsert(entry("a", "1")).status, 0);
  // Only the dead writer's manifest file goes. The dead process's config.json file stays because
  // cleaning is limited to the manifest's own names, and the lock file remains after the write.
  EXPECT_EQ(test::folder_entries(folder),
            (std::vector<std::string>{other, "installed.json", "installed.json.lock", live}));
}

TEST_F(Manifest, EntryWithAMissingFieldIsAnArgumentErrorAndChangesNothing) {
  ASSERT_EQ(upsert(entry("a", "1")).status, 0);
  std::string before = test::read_bytes(manifest_file());
  struct Case {
    Json entry;
    std::string reason;
  } cases[] = {
      {[] {
         // Each case starts from a valid entry and spoils one field, so the reason can name only
         // that field.
         Json e = entry("a", "2");
         e.erase("package_path");
         return e;
       }(),
       "missing field `package_path`"},
      {[] {
         Json e = entry("a", "2");
         // Leaving beta_only out is allowed, but an explicit null is not the same as absence.
         e["beta_only"] = nullptr;
         return e;
       }(),
       "invalid type: null, expected a boolean for `beta_only`"},
      {[] {
         Json e = entry("a", "2");
         e["install_paths"] = {"/x", 1};
         return e;
       }(),
       "invalid type: integer `1`, expected a string in `install_paths`"},
  };
  for (const auto& c : cases) {
    auto run = upsert(c.entry);
    EXPECT_EQ(run.status, 2);
    // The entry comes from an argument, so the reason names the field where a stored manifest
    // would give line and column.
    EXPECT_EQ(run.err, "invalid argument 'entry' for command 'upsert_installed_plugin': " + c.reason + "\n");
  }
  EXPECT_EQ(test::read_bytes(manifest_file()), before);
}

TEST_F(Manifest, FileSystemFailuresAreReported) {
  // A non-empty folder now occupies the manifest's own name, so it can be neither read as a file
  // nor replaced by one.
  std::filesystem::create_directories(manifest_file() / "occupied");
  auto records = read_manifest();
  ASSERT_FALSE(records.ok());
  EXPECT_EQ(records.error(), "failed to read installed manifest: Is a directory");
  auto written = write_manifest({});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "failed to write installed manifest: Is a directory");
  // The failed write must also remove any temporary file it made.
  EXPECT_EQ(test::folder_entries(manifest_file().parent_path()), std::vector<std::string>{"installed.json"});

  std::filesystem::remove_all(manifest_file());
  // Opening a link whose target is absent fails like a missing file, so it reads as an empty list.
  std::filesystem::create_symlink(home() / "nowhere", manifest_file());
  auto dangling = read_manifest();
  ASSERT_TRUE(dangling.ok()) << dangling.error();
  EXPECT_TRUE(dangling->empty());

  for (std::string command : {"get_installed_manifest", "upsert_installed_plugin"}) {
    auto run = test::run_cli({"invoke", command, Json{{"entry", entry("a", "1")}}.dump()}, "env -u HOME");
    EXPECT_EQ(run.status, 1) << command;
    // Without HOME the log file cannot open either; the log may say so first.
    EXPECT_TRUE(run.err.ends_with("error: HOME is not set\n")) << run.err;
  }
}

}  // namespace
}  // namespace ka
