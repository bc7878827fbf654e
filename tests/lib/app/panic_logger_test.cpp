/*
 * Starts a separate helper program that crashes in a chosen way and checks what it leaves behind,
 * since a fatal signal or an uncaught exception would otherwise take the test process down.
 * run_helper sets the child's environment and working folder, waits for its end and returns the
 * exit code or signal with the captured standard error. The tests compare that, and the log files
 * under the temporary home, with line patterns. Runs within one test share that home, so the
 * expected number of lines in panic.log grows from run to run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/base/build_settings.h"
#include "commands/base/panic.h"
#include "support/run_cli.h"
#include "support/test_home.h"

// POSIX leaves this declaration to the program, and it must stand outside the namespaces to name
// the C library's variable.
extern char** environ;

namespace ka {
namespace {

// After a finished run one of exit_code and signal is set, depending on how the child ended. Both
// stay empty if it could not be started, so comparisons with an expected value fail.
struct HelperRun {
  std::optional<int> exit_code;
  std::optional<int> signal;
  std::string err;
};

// Runs the panic helper in folder `cwd` with this HOME (or none), keeping the rest of the environment.
HelperRun run_helper(const std::string& mode, const std::optional<std::filesystem::path>& home,
                     const std::filesystem::path& cwd) {
  // HOME and ASAN_OPTIONS are left out of the copy because they are set anew below; a second entry
  // of the same name would leave it open which one the child reads.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "HOME=", 5) != 0 && std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0)
      env.emplace_back(*entry);
  if (home) env.push_back("HOME=" + home->string());
  // In sanitizer builds the runtime would otherwise take the fatal signals before the panic logger.
  env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0");
  // These pointers refer into the strings of `env`, so that list has to be complete first: adding
  // an entry later could move the strings. The null at the end marks the end of the list for
  // posix_spawn.
  std::vector<char*> env_pointers;
  for (auto& entry : env) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  // mkstemp writes the final name into this array, so it cannot be a constant. A file, unlike a
  // pipe, cannot fill up and block the child while the parent is waiting for it.
  char err_path[] = "/tmp/ka-panic-err-XXXXXX";
  int err_fd = mkstemp(err_path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child changes folder before the program is started, so a relative helper path would be
  // looked up from `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::string program = KA_PANIC_HELPER_PATH;
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()), nullptr};
  pid_t pid = -1;
  HelperRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env_pointers.data()) == 0) {
    int status = 0;
    // The wait must come before the file is read, or the report could still be incomplete.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(err_fd);
  run.err = test::slurp(err_path);
  std::remove(err_path);
  return run;
}

// The pattern may match anywhere in a line unless it is anchored. With "." it returns the lines
// that are not empty, which the tests use to count lines.
std::vector<std::string> lines_matching(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, pattern)) found.push_back(line);
  return found;
}

std::string escape_regex(const std::string& text) {
  // $& stands for the matched character, so each special character gets a backslash in front:
  // "a.b" becomes "a\.b".
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class PanicLogger : public test::TempHome {
 protected:
  std::filesystem::path log_folder() const { return home() / "Library/Logs" / settings::app_identifier; }
};

TEST(PanicLine, HasTheFixedShape) {
  EXPECT_EQ(panic_line(1700000000, "unnamed", "unknown", "boom"),
            "[PANIC] epoch=1700000000 | thread='unnamed' | at unknown | boom\n");
}

TEST_F(PanicLogger, EachPanicIsRecordedOnceAndTheProcessEndsAsBefore) {
  // `location` goes into the pattern as a regular expression, because the line and column of a
  // check may change; thread and message are plain text and are escaped.
  struct Case {
    std::string mode, thread, location, message;
    int signal;
    std::string report;  // what the previous handler still prints
  };
  const std::string unknown = "unknown";
  const std::vector<Case> cases = {
      {"throw-in-unnamed-thread", "unnamed", unknown, "boom in a worker", SIGABRT,
       "terminate called after throwing an instance of 'std::runtime_error'"},
      {"throw-int-in-named-thread", "ka-worker-3", unknown, non_string_panic_payload, SIGABRT,
       "terminate called after throwing an instance of 'int'"},
      {"throw-c-string", "ka-main", unknown, "borrowed text", SIGABRT, "terminate called"},
      {"throw-string", "ka-main", unknown, "owned text  ", SIGABRT, "terminate called"},
      {"check", "ka-main", R"(\S*panic_helper\.cpp:\d+:\d+)", "the program has no name", SIGABRT,
       "check `std::strlen(argv[0]) == 0' failed: the program has no name"},
      {"segv-in-named-thread", "ka-worker-1", unknown, "fatal signal SIGSEGV", SIGSEGV, ""},
      {"fpe", "ka-main", unknown, "fatal signal SIGFPE", SIGFPE, ""},
      {"abort", "ka-main", unknown, "fatal signal SIGABRT", SIGABRT, ""},
  };
  // Counts over all cases, since they append to the same panic.log.
  std::size_t panics = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::time_t before = std::time(nullptr);
    HelperRun run = run_helper(c.mode, home(), home());
    const std::time_t after = std::time(nullptr);
    // The process must still die from the signal it would have died from without the logger, which
    // for an uncaught exception is SIGABRT from abort().
    EXPECT_EQ(run.signal, c.signal) << run.err;
    EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;

    const std::string location = c.location == unknown ? unknown : c.location;
    const std::regex panic(R"(\[PANIC\] epoch=(\d+) \| thread=')" + escape_regex(c.thread) + "' \\| at " +
                           location + " \\| " + escape_regex(c.message) + "$");
    // panic.log grows by exactly this line.
    auto logged = lines_matching(test::slurp(log_folder() / "panic.log"), std::regex("."));
    // An uncaught exception passes the terminate handler and then raises SIGABRT, so two hooks
    // could each write a line. Growth by exactly one shows that a panic is recorded once.
    ASSERT_EQ(logged.size(), ++panics);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(logged.back(), match, panic)) << logged.back();
    const std::time_t epoch = std::stoll(match[1]);
    // The helper's time in whole seconds must lie between the clock readings around the run, ends
    // included, as a run can finish within one second.
    EXPECT_LE(before, epoch);
    EXPECT_LE(epoch, after);

    // One ERROR record, trailing white space trimmed, on standard error and in the main log.
    const std::string trimmed = logged.back().substr(0, logged.back().find_last_not_of(' ') + 1);
    const std::regex record(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[app_lib\]\[ERROR\] )" +
                            escape_regex(trimmed) + "$");
    EXPECT_EQ(lines_matching(run.err, record).size(), 1u) << run.err;
    // The check above counts complete records, this one any line with the mark; both being 1 rules
    // out a second, differently shaped line.
    EXPECT_EQ(lines_matching(run.err, std::regex(R"(\[PANIC\])")).size(), 1u) << run.err;
    EXPECT_EQ(lines_matching(test::slurp(log_folder() / "manager.log"), record).size(), 1u);
  }
}

TEST_F(PanicLogger, HandsOverToTheHandlerInstalledBefore) {
  struct Case {
    std::string mode, report;
    int exit_code;
  };
  for (const Case& c : {Case{"segv-after-own-handler", "previous signal handler ran", 42},
                        Case{"throw-after-own-handler", "previous terminate handler ran", 43}}) {
    SCOPED_TRACE(c.mode);
    HelperRun run = run_helper(c.mode, home(), home());
    // Codes 42 and 43 are what the helper's own handlers pass to _exit, so they prove that the
    // handler ran and ended the process in place of the signal.
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
    EXPECT_EQ(lines_matching(run.err, std::regex(R"(\[app_lib\]\[ERROR\] \[PANIC\])")).size(), 1u) << run.err;
  }
  // One line for each of the two runs: the record is written before control is handed over, as the
  // old handlers do not return.
  EXPECT_EQ(lines_matching(test::slurp(log_folder() / "panic.log"), std::regex(".")).size(), 2u);
}

TEST_F(PanicLogger, WithoutHomeThereIsStillTheRecordAndTheReportButNoFile) {
  for (const std::string mode : {"throw-in-unnamed-thread", "segv-in-named-thread"}) {
    SCOPED_TRACE(mode);
    // The empty HOME lets the child start without the variable, and home() serves just as its
    // working folder, where a log with a relative path would show up.
    HelperRun run = run_helper(mode, std::nullopt, home());
    EXPECT_TRUE(run.signal.has_value()) << run.err;
    EXPECT_EQ(
        lines_matching(run.err, std::regex(R"(\[app_lib\]\[ERROR\] \[PANIC\] epoch=\d+ \| thread=)")).size(),
        1u)
        << run.err;
    // The text after what() comes from the C++ runtime's own terminate handler, so it is expected
    // for the exception and not for the signal.
    if (mode == "throw-in-unnamed-thread") {
      EXPECT_NE(run.err.find("what():  boom in a worker"), std::string::npos) << run.err;
    }
  }
  // Nothing lands relative to the working folder either.
  EXPECT_TRUE(std::filesystem::is_empty(home()));
}

}  // namespace
}  // namespace ka
