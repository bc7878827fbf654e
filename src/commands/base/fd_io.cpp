/*
 * Loops over read and write until the whole job is done, because one system call may move fewer
 * bytes than asked.
 */
#include "commands/base/fd_io.h"

#include <unistd.h>

#include <cerrno>

#include "commands/base/error_text.h"

namespace ka {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write is normal: if 4 of 10 bytes went out, the next round sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Result<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Bytes gathered before the error are dropped, so a caller gets the whole content or none.
    if (n < 0) return fail(system_error_text(errno));
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace ka
