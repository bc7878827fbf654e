/*
 * Turns a panic into one line of text, sends it to the log and then appends it to a separate panic
 * file. The two outputs are independent, so a record is still kept in the file when the log has
 * not been started. A per-thread flag, set and read through the last two functions, tells a signal
 * handler on the same thread that the panic is already recorded.
 */
#include "commands/base/panic.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "commands/base/data_dirs.h"
#include "commands/base/log.h"
#include "commands/base/thread_name.h"

namespace ka {
namespace {

// A plain flag: read from signal handlers, so no guard object and no allocation.
thread_local volatile int recorded = 0;

// A clock set before 1970 gives 0 instead of a negative number.
std::int64_t epoch_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return seconds.count() > 0 ? seconds.count() : 0;
}

// Takes off the line's closing newline, which the panic file needs but a log record does not.
std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' ||
                           text.back() == '\r' || text.back() == '\v' || text.back() == '\f'))
    text.remove_suffix(1);
  return text;
}

// One open, one write, one close per panic: concurrent panics need no lock.
void append_to_panic_log(std::string_view line) {
  auto dir = log_dir();
  if (!dir) return;
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);
  int fd = ::open((*dir / "panic.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // write may accept only part of the line, so the rest is offered again; an error or a zero
  // result gives up.
  while (!line.empty()) {
    ssize_t written = ::write(fd, line.data(), line.size());
    if (written <= 0) break;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
}

}  // namespace

std::string panic_line(std::int64_t epoch_seconds, std::string_view thread, std::string_view location,
                       std::string_view message) {
  std::string line = "[PANIC] epoch=" + std::to_string(epoch_seconds) + " | thread='";
  line.append(thread).append("' | at ").append(location).append(" | ").append(message);
  line += '\n';
  return line;
}

void record_panic(std::string_view location, std::string_view message) noexcept {
  try {
    const std::string line = panic_line(epoch_now(), current_thread_name(), location, message);
    if (log::enabled()) log::error(log::core, trim_trailing_space(line));
    append_to_panic_log(line);
  } catch (...) {
    // Nothing may stop the previous handler from running.
  }
}

// Nothing here clears the flag, so it stays set for the rest of the thread's life.
void mark_panic_recorded() noexcept { recorded = 1; }

bool panic_recorded() noexcept { return recorded != 0; }

}  // namespace ka
