#include "commands/base/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace ka {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

std::vector<char*> argv_of(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& added : extra) replaced = replaced || added.substr(0, added.find('=')) == name;
    if (!replaced) entries.push_back(std::move(text));
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts the tool with standard input and output on /dev/null and standard error on a pipe;
// gives the child and the pipe's read end.
struct Started {
  pid_t pid;
  int stderr_fd;
};

Result<Started> start_with_stderr_pipe(const std::string& tool, const std::vector<std::string>& args,
                                       char** envp) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(system_text(errno));

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], 2);
  auto argv = argv_of(tool, args);
  pid_t pid = 0;
  int spawn_error = posix_spawnp(&pid, tool.c_str(), actions.get(), nullptr, argv.data(), envp);
  close(pipe_ends[1]);
  if (spawn_error != 0) {
    close(pipe_ends[0]);
    return fail(system_text(spawn_error));
  }
  return Started{pid, pipe_ends[0]};
}

}  // namespace

Result<ToolRun> run_tool(const std::string& tool, const std::vector<std::string>& args) {
  auto started = start_with_stderr_pipe(tool, args, environ);
  if (!started) return std::move(started).take_error();
  const pid_t pid = started->pid;
  const int stderr_fd = started->stderr_fd;

  ToolRun run;
  char buffer[4096];
  while (true) {
    ssize_t n = read(stderr_fd, buffer, sizeof buffer);
    if (n > 0) {
      run.standard_error.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(stderr_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Result<std::optional<ToolRun>> run_tool_for(const std::string& tool, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extra_env,
                                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> entries = environment_with(extra_env);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  auto started = start_with_stderr_pipe(tool, args, envp.data());
  if (!started) return std::move(started).take_error();
  const pid_t pid = started->pid;
  const int stderr_fd = started->stderr_fd;
  fcntl(stderr_fd, F_SETFL, O_NONBLOCK);

  ToolRun run;
  char buffer[4096];
  auto drain = [&] {
    ssize_t n;
    while ((n = read(stderr_fd, buffer, sizeof buffer)) > 0) run.standard_error.append(buffer, n);
  };
  while (true) {
    drain();
    int status = 0;
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      drain();
      close(stderr_fd);
      run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return std::optional<ToolRun>(std::move(run));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(stderr_fd);
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::optional<ToolRun>();
}

}  // namespace ka
