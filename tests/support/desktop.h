/*
 * Gives a test a private X display and session bus, starts child processes against them and
 * collects what they print. A Desktop comes first, since its env_for() turns the display and bus
 * address into the environment that a Process or run_output() takes. It should also outlive those
 * children, because its destructor ends both servers. Process records the exit status when it
 * reaps a child, and its waiting and killing both rely on that record.
 */
#pragma once
// A private desktop for tests of the real window: an Xvfb display and a D-Bus session bus of
// their own, child processes started into them, and polling helpers.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ka::test {

using Env = std::map<std::string, std::string>;

// Splits at the first equals sign, so A=b=c gives the key A with the value b=c; an entry without
// one is left out.
inline Env current_env() {
  Env env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  return env;
}

// Polls until done() holds; false after the time-out.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline counts a condition that came true during the final sleep,
  // and makes a zero time-out still test once.
  return done();
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A started child. Its standard output and error go to one file.
class Process {
 public:
  Process(const std::vector<std::string>& args, const Env& env, const std::filesystem::path& output)
      : output_(output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is appended to and not truncated, so a second Process given the same path adds to
    // the earlier text and output() returns both.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once entries is complete, since a growing vector would move its
    // strings and leave these dangling.
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Process() {
    // Signalling a child that was already reaped could hit an unrelated process given the same
    // pid, so running() is asked first.
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  std::string output() const { return read_text(output_); }

  bool running() {
    // A child can be reaped only once, so the status kept from that time answers later calls.
    if (status_) return false;
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // A normal exit with 3 is stored as 3, and a death by SIGKILL (9) as 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return false;
    }
    return true;
  }
  // Exit status (128 + signal when killed), or nothing when still running after the time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    // The polling itself fills status_ through running(), so a time-out leaves it empty.
    wait_until([this] { return !running(); }, timeout);
    return status_;
  }
  void terminate() {
    if (running()) kill(pid_, SIGTERM);
  }

 private:
  std::filesystem::path output_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline std::string run_output(const std::string& command, const Env& env) {
  std::string prefix;
  for (const auto& [key, value] : env) {
    // Only these three come from env; the command inherits everything else, XDG folders included,
    // from the test process.
    if (key == "DISPLAY" || key == "DBUS_SESSION_BUS_ADDRESS" || key == "HOME")
      prefix += key + "='" + value + "' ";
  }
  std::string text;
  FILE* pipe = popen((prefix + command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Xvfb on a display it picks itself, and a session bus; both end with the object.
class Desktop {
 public:
  Desktop() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // The child inherits the write end under the same number, so that number can be passed as an
    // argument.
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                     "0",    "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, the read below meets end of file if Xvfb
    // dies without reporting, instead of blocking forever.
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start Xvfb");
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    display_ = ":" + number;

    FILE* bus =
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile 2>/dev/null", "r");
    if (bus == nullptr) throw std::runtime_error("cannot start dbus-daemon");
    char line[1024];
    if (fgets(line, sizeof line, bus) != nullptr) bus_address_ = line;
    if (fgets(line, sizeof line, bus) != nullptr) bus_pid_ = std::atoi(line);
    pclose(bus);
    while (!bus_address_.empty() && (bus_address_.back() == '\n' || bus_address_.back() == '\r'))
      bus_address_.pop_back();
    if (bus_address_.empty() || bus_pid_ <= 0)
      throw std::runtime_error("dbus-daemon did not report an address");
  }
  ~Desktop() {
    // The bus forked away from its launcher and is no child of this process, so it gets a signal
    // but no waitpid.
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }

  // The environment for a child on this desktop with its own HOME and XDG folders.
  Env env_for(const std::filesystem::path& home) const {
    Env env = current_env();
    env["DISPLAY"] = display_;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DATA_HOME"] = (home / ".local/share").string();
    env["XDG_CACHE_HOME"] = (home / ".cache").string();
    env["XDG_STATE_HOME"] = (home / ".local/state").string();
    env["NO_AT_BRIDGE"] = "1";
    // The map starts as a copy of the test's own environment, so a value set there would otherwise
    // reach the child.
    env.erase("WEBKIT_INSPECTOR_SERVER");
    return env;
  }

 private:
  pid_t xvfb_ = -1;
  pid_t bus_pid_ = -1;
  std::string display_;
  std::string bus_address_;
};

}  // namespace ka::test
