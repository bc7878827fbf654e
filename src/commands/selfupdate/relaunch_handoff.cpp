/*
 * Holds a freshly started manager back until the process named in its environment has ended. That
 * process is probed every 20 ms until it is gone or the limit runs out; without a usable number
 * there is no wait.
 */
#include "commands/selfupdate/relaunch_handoff.h"

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands/base/file_read.h"
#include "commands/selfupdate/manager_update_install.h"

namespace ka {
namespace {

// A process that has ended but was not yet reaped by its parent counts as gone.
bool is_zombie(pid_t pid) {
  auto read = read_file_if_exists("/proc/" + std::to_string(pid) + "/stat");
  const std::string text = read && read->has_value() ? **read : "";
  // The name in parentheses may itself contain one, so the last is taken; the state letter follows
  // two places on. In "42 (a) b) Z 1" that is index 8, and 'Z' stands at 10.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Signal 0 delivers nothing and only probes; EPERM would mean that the process exists.
bool process_gone(pid_t pid) { return (kill(pid, 0) != 0 && errno == ESRCH) || is_zombie(pid); }

}  // namespace

bool wait_for_replaced_instance(std::chrono::milliseconds limit) {
  const char* value = std::getenv(replaces_pid_env);
  if (value == nullptr) return true;
  // Copied first, because unsetenv may invalidate the pointer from getenv.
  std::string text(value);
  unsetenv(replaces_pid_env);

  char* end = nullptr;
  long pid = std::strtol(text.c_str(), &end, 10);
  // kill treats 0 and negative numbers as process groups, so these are refused, along with 1 and
  // trailing text.
  if (end == text.c_str() || *end != '\0' || pid <= 1) return true;

  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!process_gone(static_cast<pid_t>(pid))) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ka
