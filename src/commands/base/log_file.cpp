/*
 * Appends lines to one size-limited file and starts that file afresh when it is full. append
 * compares the running size with the limit, lets restart delete and recreate the file if the line
 * would not fit, then writes. The descriptor is swapped atomically because a signal handler may
 * read it, but size_ is a plain member, so calls to append must not overlap.
 */
#include "commands/base/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"

namespace ka::log {
namespace {

int open_for_append(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, std::size_t limit) : path_(std::move(path)), limit_(limit) {}

LogFile::~LogFile() {
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

Status LogFile::open() {
  int fd = open_for_append(path_);
  if (fd < 0) return fail("failed to open log file " + path_.string() + ": " + system_error_text(errno));
  struct stat info {};
  // Bytes left by an earlier run count towards the limit.
  size_ = ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  int old = fd_.exchange(fd);
  if (old >= 0) ::close(old);
  return {};
}

Status LogFile::restart() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    // Saved first because close may change errno.
    int error = errno;
    ::close(fd_.exchange(-1));
    return fail("failed to delete full log file " + path_.string() + ": " + system_error_text(error));
  }
  int fresh = open_for_append(path_);
  int error = errno;
  // The new descriptor is published before the old one is closed, so a signal handler never
  // sees a number that is closed or already reused.
  int old = fd_.exchange(fresh);
  if (old >= 0) ::close(old);
  size_ = 0;
  if (fresh < 0) return fail("failed to reopen log file " + path_.string() + ": " + system_error_text(error));
  return {};
}

Status LogFile::append(std::string_view line) {
  if (fd_.load() < 0) return {};
  // With a limit of 100, 90 bytes plus a 20-byte line restarts the file; a 150-byte line still
  // goes whole into an empty one.
  if (size_ > 0 && size_ + line.size() > limit_) {
    if (auto restarted = restart(); !restarted) return restarted;
  }
  const int fd = fd_.load();
  if (int error = write_all(fd, line); error != 0)
    return fail("failed to write log file " + path_.string() + ": " + system_error_text(error));
  size_ += line.size();
  return {};
}

}  // namespace ka::log
