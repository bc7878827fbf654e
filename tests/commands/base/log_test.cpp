/*
 * Runs the CLI in a temporary home folder and checks that the records on its standard error match
 * those in manager.log in level, text, time and size limit. LogTest supplies the log path and the
 * HOME setting, and its tests start a new process for each record. LogService calls the log
 * functions inside this process instead, to reach an oversized line, many writing threads and
 * standard output. Its tests call log::init before they write, so that the log goes to the current
 * test's home, and the teardown calls it again.
 */
#include "commands/base/log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "commands/base/build_settings.h"
#include "commands/base/json.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

// Matches exactly 22 characters, 12 for the bracketed date and 10 for the bracketed time. The size
// sums further down rely on that width.
const std::string stamp = R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\])";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines of the CLI's standard error that are log records.
std::vector<std::string> records(const std::string& err) {
  // Output that does not begin with a stamp, such as a "log: failed to" note, is dropped, so a
  // count of one means one record whatever else was printed.
  std::vector<std::string> found;
  for (auto& line : lines_of(err))
    if (std::regex_search(line, std::regex("^" + stamp))) found.push_back(line);
  return found;
}

// Going through Json escapes quotes inside the message; the case with "q" would be invalid JSON if
// the strings were simply joined.
std::string frontend_log_args(const std::string& level, const std::string& message) {
  return Json{{"level", level}, {"message", message}}.dump();
}

class LogTest : public test::TempHome {
 protected:
  std::filesystem::path log_file() const {
    return home() / "Library/Logs" / settings::app_identifier / "manager.log";
  }
  // The setting is placed in front of the CLI's command line, so the path is quoted in case it
  // holds characters special to the shell.
  std::string home_env() const { return "HOME=" + test::shell_quote(home().string()); }
};

TEST_F(LogTest, FrontendLogPicksTheLevelAndPrefixesTheMessage) {
  struct Case {
    std::string level, message, expected_level;
  };
  // Level names match in lower case only: "WARN" is as unknown as "trace" or an empty string, and
  // all of these fall back to INFO rather than being refused.
  const std::vector<Case> cases = {
      {"error", "disk full", "ERROR"}, {"warn", "slow reply", "WARN"}, {"debug", "state=1", "DEBUG"},
      {"info", "hello", "INFO"},       {"WARN", "capitals", "INFO"},   {"trace", "not a choice", "INFO"},
      {"", "no level", "INFO"},        {"info", "", "INFO"},           {"info", "ünïcode / \"q\"", "INFO"},
  };
  std::vector<std::string> expected_file;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + " / " + c.message);
    auto run = test::run_cli({"invoke", "frontend_log", frontend_log_args(c.level, c.message)}, home_env());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "null\n");
    auto logged = records(run.err);
    ASSERT_EQ(logged.size(), 1u) << run.err;
    std::string pattern = "^" + stamp + R"(\[app_lib::commands\]\[)" + c.expected_level + R"(\] \[ui\] )";
    ASSERT_TRUE(std::regex_search(logged[0], std::regex(pattern))) << logged[0];
    // The offset of 2 skips the "] " that closes the level, so the comparison starts at "[ui] "
    // and runs to the end of the line. An empty message therefore still leaves the trailing space.
    EXPECT_EQ(logged[0].substr(logged[0].find("] [ui] ") + 2), "[ui] " + c.message);
    expected_file.push_back(logged[0]);
  }
  // The file carries the same lines, appended across runs.
  EXPECT_EQ(lines_of(test::slurp(log_file())), expected_file);
  EXPECT_EQ(test::slurp(log_file()).back(), '\n');
}

TEST_F(LogTest, TimesAreUtcWhateverTheTimeZone) {
  // Both clock readings are whole seconds, like the stamp, so the bounds must allow equality.
  std::time_t before = std::time(nullptr);
  auto run = test::run_cli({"invoke", "frontend_log", frontend_log_args("info", "tz")},
                           home_env() + " TZ=Asia/Kathmandu");
  std::time_t after = std::time(nullptr);
  auto logged = records(run.err);
  ASSERT_EQ(logged.size(), 1u) << run.err;
  std::tm parsed{};
  std::istringstream in(logged[0]);
  in >> std::get_time(&parsed, "[%Y-%m-%d][%H:%M:%S]");
  ASSERT_FALSE(in.fail()) << logged[0];
  // timegm reads the fields as UTC. Kathmandu is 5:45 ahead, so a stamp in local time would land
  // 20,700 seconds too late and break the upper bound.
  std::time_t logged_at = timegm(&parsed);
  EXPECT_LE(before, logged_at);
  EXPECT_LE(logged_at, after);
}

TEST_F(LogTest, StartsANewFileWhenALineWouldPassTheLimit) {
  const std::string message = "twenty byte message!";
  // "[date][time]" + "[app_lib::commands]" + "[INFO] " + "[ui] " + message + "\n"
  const std::size_t line_size = 22 + 19 + 7 + 5 + message.size() + 1;
  struct Case {
    std::size_t existing;
    bool restarts;
  };
  // With 10 bytes of room the 74-byte line does not fit, so the old content goes. With exactly 74
  // bytes of room it is appended and the file ends at the limit itself, which is still allowed.
  for (const Case& c :
       {Case{log::file_size_limit - 10, true}, Case{log::file_size_limit - line_size, false}}) {
    SCOPED_TRACE(c.existing);
    // The folder must exist before the file can be filled. The stream that fills it is a
    // temporary, so its data is flushed and closed before the CLI starts.
    std::filesystem::create_directories(log_file().parent_path());
    { std::ofstream(log_file(), std::ios::binary | std::ios::trunc) << std::string(c.existing, 'x'); }
    auto run = test::run_cli({"invoke", "frontend_log", frontend_log_args("info", message)}, home_env());
    ASSERT_EQ(run.status, 0) << run.err;
    auto logged = records(run.err);
    ASSERT_EQ(logged.size(), 1u);
    std::string content = test::slurp(log_file());
    if (c.restarts) {
      EXPECT_EQ(content, logged[0] + "\n");
    } else {
      EXPECT_EQ(content.size(), log::file_size_limit);
      EXPECT_EQ(content.substr(c.existing), logged[0] + "\n");
    }
    // Only the one file is kept.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(log_file().parent_path()), {}), 1);
  }
}

TEST_F(LogTest, ALogThatCannotBeWrittenNeverFailsTheCommand) {
  // A file where the log folder must go.
  std::filesystem::create_directories(home() / "Library");
  { std::ofstream(home() / "Library/Logs") << "not a folder"; }
  // Two separate causes: a log folder that cannot be created because a file has its name, and no
  // HOME to derive the folder from.
  for (const std::string& env : {home_env(), std::string("env -u HOME")}) {
    SCOPED_TRACE(env);
    auto run = test::run_cli({"invoke", "frontend_log", frontend_log_args("warn", "still here")}, env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "null\n");
    // The failure is reported on standard error without a stamp, next to the record itself, so the
    // record count below stays at one.
    EXPECT_NE(run.err.find("log: failed to "), std::string::npos) << run.err;
    auto logged = records(run.err);
    ASSERT_EQ(logged.size(), 1u) << run.err;
    EXPECT_NE(logged[0].find("[WARN] [ui] still here"), std::string::npos);
  }
}

// In-process: the service's outputs without the CLI.
class LogService : public LogTest {
 protected:
  void TearDown() override {
    // Later tests of this process must not write into a removed HOME.
    log::init({.to_stdout = false, .to_stderr = false});
    LogTest::TearDown();
  }
};

TEST_F(LogService, ALineLongerThanTheLimitGoesWholeIntoAnEmptyFile) {
  log::init({.to_stdout = false, .to_stderr = false});
  // This is over the limit even in an empty file, so starting a new file cannot make it fit. It
  // must be written uncut, not dropped or split.
  const std::string huge(log::file_size_limit + 100, 'a');
  log::info(log::core, huge);
  std::string content = test::slurp(log_file());
  // The parts are the stamp (22), "[app_lib]" (9), "[INFO] " (7), the message and the newline.
  EXPECT_EQ(content.size(), 22 + 9 + 7 + huge.size() + 1);
  EXPECT_EQ(content.substr(22), "[app_lib][INFO] " + huge + "\n");
  // The next line finds the file full and starts a new one.
  log::info(log::core, "after");
  EXPECT_TRUE(
      std::regex_match(test::slurp(log_file()), std::regex(stamp + R"(\[app_lib\]\[INFO\] after\n)")));
}

TEST_F(LogService, EveryThreadsRecordsLandAsWholeLines) {
  log::init({.to_stdout = false, .to_stderr = false});
  // A record takes at most 270 bytes, so the 4,000 records need up to 1,080,000. That must stay
  // below file_size_limit, or a restart would discard early records and the final count would fall
  // short.
  constexpr int threads = 8, per_thread = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    writers.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i)
        log::write(
            t % 2 ? log::Level::debug : log::Level::warn, log::commands,
            "writer " + std::to_string(t) + " record " + std::to_string(i) + " " + std::string(200, 'z'));
    });
  }
  for (auto& writer : writers) writer.join();
  // The whole line must match, so text of two records mixed together fails here. The second group
  // identifies the record by writer and number.
  const std::regex line(stamp + R"(\[app_lib::commands\]\[(WARN|DEBUG)\] (writer \d+ record \d+) z{200})");
  std::set<std::string> seen;
  for (const auto& text : lines_of(test::slurp(log_file()))) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    EXPECT_TRUE(seen.insert(match[2]).second) << "twice: " << match[2];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * per_thread));
}

TEST_F(LogService, StandardOutputCarriesTheSameLinesForAnyTargetAndLevel) {
  // The capture has to begin before the first record. It redirects the file descriptor, so bytes
  // written without the stdio buffer are caught too.
  testing::internal::CaptureStdout();
  log::init({.to_stdout = true, .to_stderr = false});
  log::trace("GLib-GIO", "a platform trace record");
  log::error(log::core, "an error");
  log::write_from_signal_handler(log::Level::error, log::core, "from a signal handler");
  std::string out = testing::internal::GetCapturedStdout();
  const std::regex expected(stamp + R"(\[GLib-GIO\]\[TRACE\] a platform trace record\n)" + stamp +
                            R"(\[app_lib\]\[ERROR\] an error\n)" + stamp +
                            R"(\[app_lib\]\[ERROR\] from a signal handler\n)");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
  EXPECT_EQ(test::slurp(log_file()), out);
}

}  // namespace
}  // namespace ka
