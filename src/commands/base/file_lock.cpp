#include "commands/base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "commands/base/error_text.h"

namespace ka {
namespace {

int open_lock_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO planted at the name must not hang the open.
  const int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), O_RDWR | flags, 0666);
  // Another user's lock file in a shared folder can still be locked through a read-only handle.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags, 0666);
  return fd;
}

int flock_waiting(int fd) {
  int status;
  do status = ::flock(fd, LOCK_EX);
  while (status != 0 && errno == EINTR);
  return status;
}

// The lock counts only while the name still leads to the locked file.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), remove_(std::move(other.remove_)) {}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  if (!remove_.empty()) ::unlink(remove_.c_str());
  ::close(fd_);
}

Result<FileLock> lock_file(const std::filesystem::path& path, bool remove_when_done) {
  for (;;) {
    const int fd = open_lock_file(path);
    if (fd < 0) return fail(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return fail(path.string() + " is not a regular file");
    }
    if (flock_waiting(fd) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_error_text(error));
    }
    if (!remove_when_done || still_named(fd, path))
      return FileLock(fd, remove_when_done ? path : std::filesystem::path());
    ::close(fd);
  }
}

}  // namespace ka
