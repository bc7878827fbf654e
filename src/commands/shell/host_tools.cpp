#include "commands/shell/host_tools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "commands/base/platform_profile.h"

extern char** environ;

namespace ka {

Status spawn_detached(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(tool);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int error = posix_spawnp(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return fail(std::strerror(error));

  // Waits for this one child only, so code that waits on its own children is not disturbed.
  // At process exit the thread simply ends and init adopts the child.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Status open_with_desktop(const std::string& target) {
  const PlatformProfile& profile = active_profile();
  if (profile.opener_takes_double_dash) return spawn_detached(profile.opener, {"--", target});
  return spawn_detached(profile.opener, {target});
}

Status show_in_folder(const std::string& path) {
  auto started = open_with_desktop(path);
  if (!started) return fail("failed to open folder: " + started.error());
  return {};
}

Status open_path_native(const std::string& path) {
  auto started = spawn_detached(active_profile().opener, {path});
  if (!started) return fail("failed to open installer: " + started.error());
  return {};
}

}  // namespace ka
