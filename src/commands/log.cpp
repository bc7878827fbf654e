/*
 * Prints records to standard error or standard output; one mutex guards the options, the ready
 * flag and the print, and records written before init are dropped.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

namespace ka::log {
namespace {
std::mutex mutex;
Options active;
bool ready = false;
}  // namespace

void init(const Options& options) {
  std::lock_guard lock(mutex);
  active = options;
  ready = true;
}

bool enabled() {
  std::lock_guard lock(mutex);
  return ready;
}

void write(Level level, std::string_view target, std::string_view message) {
  // Indexed by the numeric value of Level, so the order must match that enum.
  static const char* names[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  std::lock_guard lock(mutex);
  if (!ready) return;
  std::FILE* out = active.to_stderr ? stderr : stdout;
  std::fprintf(out, "[%.*s][%s] %.*s\n", static_cast<int>(target.size()), target.data(),
               names[static_cast<int>(level)], static_cast<int>(message.size()), message.data());
}

}  // namespace ka::log
