#pragma once
// An exclusive lock that other processes see: flock on a small lock file beside the thing it
// guards. The guarded file itself is never locked, since it is replaced by rename.

#include <filesystem>

#include "commands/base/result.h"

namespace ka {

class FileLock {
 public:
  FileLock(int fd, std::filesystem::path remove_on_release)
      : fd_(fd), remove_(std::move(remove_on_release)) {}
  FileLock(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

 private:
  int fd_;
  std::filesystem::path remove_;
};

// Blocks until this holder alone has the lock on `path`, creating the file when missing and
// never through a link. With remove_when_done the file is deleted as the lock is let go, so
// none is left behind; a waiter that meanwhile locked the deleted file notices and tries again.
// The error is the system's own text.
Result<FileLock> lock_file(const std::filesystem::path& path, bool remove_when_done);

}  // namespace ka
