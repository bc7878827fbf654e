/*
 * Wraps file-system calls so that system errors end as a plain result or as nothing: the
 * std::error_code overloads report them there instead of throwing.
 */
#include "commands/base/quiet_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace ka {

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

bool exists_no_follow(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void flush_folder(const std::filesystem::path& folder) {
  // An empty path, such as the parent_path of a bare file name, means the current folder; open
  // would fail on an empty string.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace ka
