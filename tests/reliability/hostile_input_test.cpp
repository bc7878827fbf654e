// Hostile calls through the real kestrune-cli: every declared argument of every command with the
// wrong JSON type, argument texts that are not JSON objects, and hostile values of the right
// type (path components, NUL bytes, huge strings). Each call gets its clear error or stores the
// value exactly, and nothing is written outside the manager's own folders.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <future>

#include "commands/base/build_settings.h"
#include "commands/base/json.h"
#include "commands/command_table.h"
#include "commands/dispatch/dispatcher.h"
#include "support/files.h"
#include "support/http_server.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace fs = std::filesystem;

namespace {

// A record the upsert accepts, for object arguments that precede the one under test.
ka::Json valid_record() {
  return {{"plugin_slug", "kestrel"},
          {"version", "1.0.0"},
          {"installed_at", "2026-01-01T00:00:00Z"},
          {"install_paths", ka::Json::array()},
          {"package_path", "/nowhere/kestrel.zip"}};
}

std::vector<ka::Json> wrong_values(ka::ArgType type) {
  using ka::Json;
  switch (type) {
    case ka::ArgType::string:
      return {Json(nullptr), Json(7), Json(true), Json::array({"x"}), Json::object()};
    case ka::ArgType::nullable_string:
      return {Json(0.5), Json(false), Json::array(), Json{{"path", "x"}}};
    case ka::ArgType::object:
      return {Json("{}"), Json(1), Json::array({valid_record()}), Json(nullptr)};
    case ka::ArgType::channel:
      return {};  // the CLI turns any value into a channel that prints progress
  }
  return {};
}

ka::Json placeholder(const ka::ArgSpec& spec) {
  switch (spec.type) {
    case ka::ArgType::string:
      return "x";
    case ka::ArgType::nullable_string:
      return nullptr;
    case ka::ArgType::object:
      return valid_record();
    case ka::ArgType::channel:
      return {{"__channel", 1}};
  }
  return nullptr;
}

// Counts hostile calls and those that got a wrong answer, for the reliability figures.
struct Tally {
  static inline int tried = 0;
  static inline int mishandled = 0;
};

class CountedCase {
 public:
  CountedCase() : failures_(parts()) { ++Tally::tried; }
  ~CountedCase() {
    if (parts() > failures_) ++Tally::mishandled;
  }

 private:
  static int parts() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }
  int failures_;
};

class PrintTally : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("hostile inputs: %d tried, %d mishandled\n", Tally::tried, Tally::mishandled);
  }
};
const auto* const print_tally = ::testing::AddGlobalTestEnvironment(new PrintTally);

class HostileInput : public ka::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(tmp());
    env_ = "HOME=" + ka::test::shell_quote(home().string()) +
           " TMPDIR=" + ka::test::shell_quote(tmp().string()) +
           " PATH=" + ka::test::shell_quote((home() / "bin").string() + ":/usr/bin:/bin");
    // The CLI opens the log at start, also for calls it refuses; let that happen once here.
    ASSERT_EQ(cli("get_manager_version", "{}").status, 0);
  }

  fs::path tmp() const { return home() / "tmp"; }

  ka::test::CliRun cli(const std::string& command, const std::string& args) {
    return ka::test::run_cli({"invoke", command, args}, env_);
  }

  std::set<std::string> snapshot() const {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(home())) paths.insert(entry.path().string());
    return paths;
  }

  // The manager's own folders (and the folders above them that creating them creates).
  bool allowed(const fs::path& path) const {
    const std::string app_id = ka::settings::app_identifier;
    const std::vector<fs::path> roots = {
        ka::test::manager_data_folder(home()),
        home() / "Library" / "Application Support" / app_id,
        home() / "Library" / "Logs" / app_id,
        home() / "Library" / "Audio" / "Plug-Ins" / "VST3",
        home() / "Library" / "Audio" / "Plug-Ins" / "Components",
        tmp() / "kestrune-manager",
        home() / "bin",
    };
    for (const auto& root : roots) {
      auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
      if (r == root.end() || p == path.end()) return true;  // inside a root, or above one
    }
    return false;
  }

  void expect_nothing_outside(const std::set<std::string>& before, const std::string& what) {
    for (const auto& path : snapshot()) {
      if (!before.count(path)) {
        EXPECT_TRUE(allowed(path)) << what << " wrote " << path;
      }
    }
  }

 private:
  std::string env_;
};

TEST_F(HostileInput, EveryArgumentOfEveryCommandRefusesAWrongJsonType) {
  int tried = 0;
  for (const ka::Command& command : ka::command_table()) {
    ka::Json args = ka::Json::object();
    for (const ka::ArgSpec& spec : command.args) {
      if (spec.check) {
        ASSERT_FALSE(spec.check(placeholder(spec))) << command.name << " " << spec.key;
      }
      for (const ka::Json& wrong : wrong_values(spec.type)) {
        ka::Json call = args;
        call[spec.key] = wrong;
        CountedCase counted;
        auto before = snapshot();
        auto run = cli(command.name, call.dump());
        ++tried;
        const std::string expected = "invalid argument '" + spec.key + "' for command '" + command.name + "'";
        EXPECT_EQ(run.status, 2) << command.name << " " << call.dump() << "\n" << run.err;
        EXPECT_NE(run.err.find(expected), std::string::npos) << command.name << " " << call.dump() << "\n"
                                                             << run.err;
        EXPECT_EQ(snapshot(), before) << command.name << " " << call.dump() << " changed files";
      }
      // A required argument left out is refused the same way.
      if (spec.type == ka::ArgType::string || spec.type == ka::ArgType::object) {
        CountedCase counted;
        auto run = cli(command.name, args.dump());
        ++tried;
        EXPECT_EQ(run.status, 2) << command.name << " without " << spec.key;
        EXPECT_NE(run.err.find("invalid argument '" + spec.key + "'"), std::string::npos) << run.err;
      }
      args[spec.key] = placeholder(spec);
    }
  }
  EXPECT_GT(tried, 40);
}

TEST_F(HostileInput, ArgumentTextsThatAreNotAJsonObjectAreRefused) {
  const std::string deep = std::string(40000, '[') + std::string(40000, ']');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "not valid JSON"},
      {"{\"refreshToken\": }", "not valid JSON"},
      {"{\"refreshToken\": \"a\"}}", "not valid JSON"},
      {"{\"refreshToken\": \"\\ud800\"}", "not valid JSON"},   // a lone surrogate
      {"{\"refreshToken\": \"\xff\xfe\"}", "not valid JSON"},  // bytes that are not UTF-8
      {"nul", "not valid JSON"},
      {"", "not valid JSON"},
      {deep, "must be a JSON object"},
      {"[{\"refreshToken\": \"a\"}]", "must be a JSON object"},
      {"\"refreshToken\"", "must be a JSON object"},
      {"null", "must be a JSON object"},
      {"1e999999", "not valid JSON"},
  };
  for (const auto& [text, expected] : cases) {
    CountedCase counted;
    auto before = snapshot();
    auto run = cli("save_session", text);
    EXPECT_EQ(run.status, 2) << text.substr(0, 40) << "\n" << run.err;
    EXPECT_NE(run.err.find(expected), std::string::npos) << text.substr(0, 40) << "\n" << run.err;
    EXPECT_EQ(snapshot(), before) << text.substr(0, 40);
  }
}

// Hostile texts of the right type. The file-state commands store them exactly (no check is made
// on a stored path or token), the files stay readable, and nothing lands elsewhere.
const std::vector<std::string>& hostile_texts() {
  static const std::vector<std::string> texts = {
      "",
      ".",
      "..",
      "/",
      "../../../../tmp/evil",
      "/etc/passwd",
      std::string("a\0b", 3),
      "-rf",
      "line\nbreak\r\n",
      "quote\" back\\slash",
      "\xe2\x80\xae\xf0\x9f\x8e\xb9",  // right-to-left mark and an emoji
      std::string(16000, 'k'),         // one shell argument holds at most 128 KiB
  };
  return texts;
}

std::string label(const std::string& text) { return text.size() > 30 ? text.substr(0, 30) + "..." : text; }

TEST_F(HostileInput, SessionTokensOfAnyTextAreStoredExactly) {
  auto before = snapshot();
  for (const auto& text : hostile_texts()) {
    CountedCase counted;
    auto saved = cli("save_session", ka::Json{{"refreshToken", text}}.dump());
    ASSERT_EQ(saved.status, 0) << label(text) << "\n" << saved.err;
    auto file = home() / "Library" / "Application Support" / ka::settings::app_identifier / "session";
    EXPECT_EQ(ka::test::read_bytes(file), text) << label(text);
    auto loaded = cli("load_session", "{}");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // Loading trims surrounding white space; an empty token is no session.
    auto value = ka::Json::parse(loaded.out);
    if (text.empty()) {
      EXPECT_TRUE(value.is_null());
    } else if (text.starts_with("line")) {
      EXPECT_EQ(value, "line\nbreak");
    } else {
      EXPECT_EQ(value, text) << label(text);
    }
  }
  expect_nothing_outside(before, "save_session");
}

TEST_F(HostileInput, CustomInstallPathsOfAnyTextAreStoredExactly) {
  auto before = snapshot();
  for (const auto& text : hostile_texts()) {
    CountedCase counted;
    auto set = cli("set_custom_install_paths", ka::Json{{"vst3Path", text}, {"auPath", nullptr}}.dump());
    ASSERT_EQ(set.status, 0) << label(text) << "\n" << set.err;
    auto config =
        ka::Json::parse(ka::test::read_bytes(ka::test::manager_data_folder(home()) / "config.json"));
    EXPECT_EQ(config["custom_vst3_path"], text) << label(text);
    auto paths = cli("get_default_install_paths", "{}");
    ASSERT_EQ(paths.status, 0) << paths.err;
    auto value = ka::Json::parse(paths.out);
    EXPECT_EQ(value["vst3"], ka::Json::array({text})) << label(text);
    EXPECT_EQ(value["au"], ka::Json::array({(home() / "Library/Audio/Plug-Ins/Components").string()}));
  }
  expect_nothing_outside(before, "set_custom_install_paths");
}

TEST_F(HostileInput, ManifestRecordsOfAnyTextKeepTheManifestReadable) {
  auto before = snapshot();
  ka::Json expected = ka::Json::array();
  for (const auto& text : hostile_texts()) {
    CountedCase counted;
    ka::Json record = {{"plugin_slug", text},           {"version", text},      {"installed_at", text},
                       {"install_paths", {text, text}}, {"package_path", text}, {"beta_only", true}};
    auto upsert = cli("upsert_installed_plugin", ka::Json{{"entry", record}}.dump());
    ASSERT_EQ(upsert.status, 0) << label(text) << "\n" << upsert.err;
    expected.push_back(record);
  }
  auto manifest = cli("get_installed_manifest", "{}");
  ASSERT_EQ(manifest.status, 0) << manifest.err;
  EXPECT_EQ(ka::Json::parse(manifest.out), expected);

  // A record field of the wrong type deep inside the entry is refused and changes nothing.
  const std::string stored = ka::test::read_bytes(ka::test::manager_data_folder(home()) / "installed.json");
  for (const auto& bad : {ka::Json{{"install_paths", {"a", 1}}}, ka::Json{{"beta_only", "yes"}},
                          ka::Json{{"version", nullptr}}, ka::Json{{"package_path", ka::Json::object()}}}) {
    CountedCase counted;
    ka::Json record = valid_record();
    record.update(bad);
    auto upsert = cli("upsert_installed_plugin", ka::Json{{"entry", record}}.dump());
    EXPECT_EQ(upsert.status, 2) << bad.dump();
    EXPECT_NE(upsert.err.find("invalid argument 'entry'"), std::string::npos) << upsert.err;
  }
  EXPECT_EQ(ka::test::read_bytes(ka::test::manager_data_folder(home()) / "installed.json"), stored);
  expect_nothing_outside(before, "upsert_installed_plugin");
}

TEST_F(HostileInput, FrontendLogTakesAnyTextAndNeverFails) {
  auto before = snapshot();
  for (const auto& text : hostile_texts()) {
    CountedCase counted;
    auto run = cli("frontend_log", ka::Json{{"level", text}, {"message", text}}.dump());
    EXPECT_EQ(run.status, 0) << label(text) << "\n" << run.err;
    EXPECT_EQ(run.out, "null\n");
  }
  expect_nothing_outside(before, "frontend_log");
}

// Values far larger than a command line holds, as the page's bridge may send them.
TEST_F(HostileInput, MultiMegabyteValuesThroughTheDispatcherAreStoredWhole) {
  ka::WorkerPool pool(2);
  ka::Dispatcher dispatcher(ka::command_table(), pool, ka::AppHandle{});
  auto call = [&](const std::string& name, const ka::Json& args) {
    std::promise<ka::Reply> answer;
    dispatcher.dispatch(name, args, {}, [&](ka::Reply reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
  };
  const std::string huge(8 << 20, 'h');
  auto before = snapshot();

  EXPECT_EQ(call("save_session", {{"refreshToken", huge}}).kind, ka::Reply::Kind::ok);
  EXPECT_EQ(call("load_session", ka::Json::object()).value, huge);
  EXPECT_EQ(call("set_custom_install_paths", {{"vst3Path", huge}, {"auPath", huge}}).kind,
            ka::Reply::Kind::ok);
  EXPECT_EQ(call("get_default_install_paths", ka::Json::object()).value["au"], ka::Json::array({huge}));
  ka::Json record = valid_record();
  record["plugin_slug"] = huge;
  record["install_paths"] = ka::Json::array({huge, huge});
  EXPECT_EQ(call("upsert_installed_plugin", {{"entry", record}}).kind, ka::Reply::Kind::ok);
  auto manifest = call("get_installed_manifest", ka::Json::object());
  ASSERT_EQ(manifest.kind, ka::Reply::Kind::ok) << manifest.error;
  EXPECT_EQ(manifest.value.at(0).at("install_paths").at(1), huge);
  EXPECT_EQ(call("frontend_log", {{"level", "info"}, {"message", huge}}).kind, ka::Reply::Kind::ok);
  expect_nothing_outside(before, "huge values");
}

// pluginSlug and filename each name one path component; anything else is refused before a byte
// is fetched, and nothing is written anywhere.
TEST_F(HostileInput, InstallRefusesSlugsAndFileNamesThatAreNotOneName) {
  ka::test::HttpServer server;
  std::atomic<int> hits{0};
  server.server().Get("/p.zip", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content("not reached", "application/zip");
  });
  const std::vector<std::string> bad = {
      "", ".", "..", "/", "a/b", "../../../../tmp/evil", "/etc", std::string("a\0b", 3), "a/", "/.."};
  auto before = snapshot();
  for (const auto& name : bad) {
    for (bool is_slug : {true, false}) {
      CountedCase counted;
      ka::Json args = {{"url", server.url("/p.zip")},
                       {"expectedSha256", std::string(64, 'a')},
                       {"filename", is_slug ? "p.zip" : name},
                       {"pluginSlug", is_slug ? name : "kestrel"},
                       {"onProgress", {{"__channel", 1}}}};
      auto run = cli("download_and_install_plugin", args.dump());
      EXPECT_EQ(run.status, 1) << label(name);
      const std::string expected =
          is_slug ? "error: invalid plugin slug" : "error: invalid package file name";
      EXPECT_NE(run.err.find(expected), std::string::npos) << label(name) << "\n" << run.err;
    }
  }
  EXPECT_EQ(hits.load(), 0);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(HostileInput, UninstallOfAHostileSlugTouchesNothing) {
  ka::Json record = valid_record();
  record["install_paths"] = {(home() / "keep.txt").string()};
  ka::test::write_bytes(home() / "keep.txt", "still here");
  ASSERT_EQ(cli("upsert_installed_plugin", ka::Json{{"entry", record}}.dump()).status, 0);
  auto before = snapshot();
  for (const auto& text : hostile_texts()) {
    CountedCase counted;
    auto run = cli("uninstall_plugin", ka::Json{{"pluginSlug", text}}.dump());
    EXPECT_EQ(run.status, 1) << label(text);
    EXPECT_NE(run.err.find("' is not in the installed manifest"), std::string::npos) << run.err;
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(ka::test::read_bytes(home() / "keep.txt"), "still here");
}

}  // namespace
