#include "commands/base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"
#include "commands/base/quiet_paths.h"

namespace ka {
namespace {

// A name no other writer in this or another process picks: the file's own name, the process id
// and a counter, retried on the rare clash.
int create_temp_beside(const std::filesystem::path& path, mode_t mode, std::filesystem::path& temp) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path;
    temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writer's process id when name is "<file>.tmp-PID-N", otherwise 0.
pid_t temp_writer(std::string_view name, std::string_view file) {
  const std::string prefix = std::string(file) + ".tmp-";
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(0, dash)) ||
      !all_digits(name.substr(dash + 1)))
    return 0;
  if (dash > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
}

// A writer killed between creating its temporary file and the rename leaves the file behind;
// a temporary file of a live process is its writer's and stays.
void remove_stale_temps(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string file = path.filename().string();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t writer = temp_writer(entry->d_name, file);
    if (writer <= 0 || writer == getpid()) continue;
    if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  remove_stale_temps(path);
  std::filesystem::path temp;
  int fd = create_temp_beside(path, mode, temp);
  if (fd < 0) return fail(system_error_text(errno));

  int error = write_all(fd, bytes);
  bool written = error == 0 && ::fsync(fd) == 0;
  if (!written && error == 0) error = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(temp.c_str());
    return fail(system_error_text(error));
  }
  flush_folder(path.parent_path());  // makes the rename itself durable
  return {};
}

}  // namespace ka
