#pragma once
// The main log file: appended to one whole line per write. Only one file is kept: when a line
// would take a non-empty file past the limit, the file is deleted and the line starts a new one.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "commands/base/result.h"

namespace ka::log {

class LogFile {
 public:
  LogFile(std::filesystem::path path, std::size_t limit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens for appending (created if missing) and takes the current size from the file.
  Status open();

  // Writes the whole line, starting a new file first when needed. After a failed open or
  // restart the file stays closed and later lines are dropped: the failure was reported once.
  Status append(std::string_view line);

  bool is_open() const { return fd_.load() >= 0; }
  std::size_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

  // The open descriptor (or -1), readable from a signal handler.
  const std::atomic<int>& descriptor() const { return fd_; }

 private:
  Status restart();

  std::filesystem::path path_;
  std::size_t limit_;
  std::size_t size_ = 0;
  std::atomic<int> fd_{-1};
};

}  // namespace ka::log
