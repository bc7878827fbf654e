/*
 * Opens a file and hands the descriptor to read_all, keeping "does not exist" apart from real
 * errors.
 */
#include "commands/base/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"

namespace ka {

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as missing; a denied permission, for one, is an error. An existing empty
    // file gives an empty string, not an empty optional.
    if (errno == ENOENT) return std::optional<std::string>{};
    return fail(system_error_text(errno));
  }
  auto bytes = read_all(fd);
  ::close(fd);
  if (!bytes) return std::move(bytes).take_error();
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace ka
