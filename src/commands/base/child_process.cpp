/*
 * Starts host tools and then either reads one piped stream to its end, polls it against a
 * deadline, or leaves the child alone. Each way goes through start, which wires the streams and
 * hands back the pid and the pipe's read end. From then on the caller owns both: the descriptor
 * must be closed and the child reaped. The blocking calls do this in finish, while the timed and
 * detached ones can leave the reaping to a background thread.
 */
#include "commands/base/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"

extern char** environ;

namespace ka {
namespace {

// The result borrows from tool and args, so both must outlive the spawn call.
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
    // Names are compared up to the first '='. With "LANG=C" in extra, an inherited "LANG=de" is
    // dropped here and "LANG=C" is appended below, so the child sees one LANG.
    for (const auto& added : extra) replaced = replaced || added.substr(0, added.find('=')) == name;
    if (!replaced) entries.push_back(std::move(text));
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Ties the destroy call to the scope, so the early return in start releases the actions too.
// Copying is off because two owners would destroy the same object twice.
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

// Where each of the child's standard input, output and error goes.
enum class Stream { inherit, null, pipe };
using Streams = std::array<Stream, 3>;

struct Started {
  pid_t pid;
  int pipe_fd;  // the read end of the one piped stream, or -1
};

// The one spawn step. At most one stream (output or error) goes to a pipe.
Result<Started> start(const std::string& tool, const std::vector<std::string>& args, char** envp,
                      Streams streams) {
  // Stays at -1 when no stream is piped, which is how Started reports that there is nothing to
  // read or close.
  int pipe_ends[2] = {-1, -1};
  bool piped = false;
  for (Stream stream : streams) piped = piped || stream == Stream::pipe;
  if (piped && pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(system_error_text(errno));

  SpawnActions actions;
  for (int fd = 0; fd < 3; ++fd) {
    if (streams[fd] == Stream::null)
      posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    else if (streams[fd] == Stream::pipe)
      posix_spawn_file_actions_adddup2(actions.get(), pipe_ends[1], fd);
  }
  auto argv = argv_of(tool, args);
  pid_t pid = 0;
  int spawn_error = posix_spawnp(&pid, tool.c_str(), actions.get(), nullptr, argv.data(), envp);
  // The parent must drop its own write end, or a reader would never see the end of the pipe, even
  // after the child has exited.
  if (piped) close(pipe_ends[1]);
  // posix_spawnp returns the error number as its result, so errno is not consulted here.
  if (spawn_error != 0) {
    if (piped) close(pipe_ends[0]);
    return fail(system_error_text(spawn_error));
  }
  return Started{pid, pipe_ends[0]};
}

// Waits for this one child only, so code that waits on its own children is not disturbed.
int reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// At process exit the thread simply ends and init adopts the child.
void reap_in_background(pid_t pid) {
  std::thread([pid] { (void)reap(pid); }).detach();
}

// A tool that exits with 3 gives 3; one ended by a signal has no exit code and gives -1.
int exit_status_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Everything the child writes on the pipe until it closes it, then the child's end.
struct Finished {
  std::string piped;
  int status;
};

// Reads before reaping, since a child blocked on a full pipe would never end. The braces guarantee
// left-to-right evaluation. A failed read leaves piped empty, but the child is still reaped.
Finished finish(const Started& started) {
  auto piped = read_all(started.pipe_fd);
  close(started.pipe_fd);
  return {piped ? std::move(*piped) : std::string(), reap(started.pid)};
}

}  // namespace

Result<ToolRun> run_tool(const std::string& tool, const std::vector<std::string>& args) {
  auto started = start(tool, args, environ, {Stream::null, Stream::null, Stream::pipe});
  if (!started) return std::move(started).take_error();
  Finished finished = finish(*started);
  return ToolRun{exit_status_of(finished.status), std::move(finished.piped)};
}

Result<std::optional<ToolRun>> run_tool_for(const std::string& tool, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extra_env,
                                            std::chrono::milliseconds limit) {
  // Taken before the spawn, so the time needed to start the tool counts towards the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> entries = environment_with(extra_env);
  std::vector<char*> envp;
  // envp points into entries, which therefore must stay unchanged until start returns.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  auto started = start(tool, args, envp.data(), {Stream::null, Stream::null, Stream::pipe});
  if (!started) return std::move(started).take_error();
  const pid_t pid = started->pid;
  const int stderr_fd = started->pipe_fd;
  // Without this, read would block on a quiet tool and the loop would reach neither waitpid nor
  // the deadline. It is also why read_all is not used: it would report an empty pipe as an error.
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
      // The tool may have written more between the drain above and its exit. Being non-blocking,
      // this last pass does not hang if a grandchild still holds the pipe open.
      drain();
      close(stderr_fd);
      run.exit_status = exit_status_of(status);
      return std::optional<ToolRun>(std::move(run));
    }
    // Checked after waitpid, so even a limit of zero looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(stderr_fd);
  reap_in_background(pid);
  return std::optional<ToolRun>();
}

Result<std::string> run_tool_capturing(const std::string& tool, const std::vector<std::string>& args) {
  auto started = start(tool, args, environ, {Stream::null, Stream::pipe, Stream::null});
  if (!started) return std::move(started).take_error();
  return finish(*started).piped;
}

Status spawn_detached(const std::string& tool, const std::vector<std::string>& args) {
  auto started = start(tool, args, environ, {Stream::inherit, Stream::inherit, Stream::inherit});
  if (!started) return std::move(started).take_error();
  reap_in_background(started->pid);
  return {};
}

}  // namespace ka
