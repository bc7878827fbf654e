/*
 * Checks the wait that a restarted program performs on the process it replaces, whose id arrives
 * in an environment variable. Real sleep processes play the old instance. The result is true when
 * there is nothing left to wait for and false when the limit runs out first.
 */
#include "commands/selfupdate/relaunch_handoff.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>

#include "commands/selfupdate/manager_update_install.h"

extern char** environ;

namespace ka {
namespace {

using namespace std::chrono_literals;

pid_t start_sleep(const char* seconds) {
  pid_t pid = 0;
  const char* argv[] = {"sleep", seconds, nullptr};
  EXPECT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

TEST(WaitForReplacedInstance, WaitsUntilTheOldProcessHasEnded) {
  pid_t old = start_sleep("0.3");
  setenv(replaces_pid_env, std::to_string(old).c_str(), 1);
  EXPECT_TRUE(wait_for_replaced_instance(60s));  // ended, not yet reaped: gone all the same
  EXPECT_EQ(getenv(replaces_pid_env), nullptr);
  waitpid(old, nullptr, 0);
}

TEST(WaitForReplacedInstance, GivesUpAfterTheLimitAndIgnoresNonsense) {
  pid_t old = start_sleep("30");
  setenv(replaces_pid_env, std::to_string(old).c_str(), 1);
  EXPECT_FALSE(wait_for_replaced_instance(50ms));
  kill(old, SIGKILL);
  waitpid(old, nullptr, 0);

  // None of these counts as a process to wait for, not even 1, which always exists: waiting on it
  // would use up the limit and return false.
  for (const char* value : {"", "abc", "12x", "0", "1", "-5"}) {
    setenv(replaces_pid_env, value, 1);
    EXPECT_TRUE(wait_for_replaced_instance(60s)) << value;
  }
  unsetenv(replaces_pid_env);
  EXPECT_TRUE(wait_for_replaced_instance(60s));
}

}  // namespace
}  // namespace ka
