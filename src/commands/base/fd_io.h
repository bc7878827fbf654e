#pragma once
// Whole reads and writes on a file descriptor, retried when a signal interrupts them.

#include <string>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

// Writes every byte; 0, or the error number of the write that failed.
int write_all(int fd, std::string_view bytes);

// Reads until the end (a file's end, or a pipe's last writer closing); fails with the system's
// error text.
Result<std::string> read_all(int fd);

}  // namespace ka
