/*
 * Records a failed check as a panic, unless one is recorded already, then reports it on standard
 * error and aborts. The record comes first, so it is made before the process dies.
 */
#include "commands/base/check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/base/panic.h"

namespace ka {

void check_failed(std::string_view condition, std::string_view message,
                  const std::source_location& where) noexcept {
  std::string location;
  // Building the text can allocate and throw. An exception leaving this noexcept function would
  // end the process with nothing recorded, so location just stays empty.
  try {
    location = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
               std::to_string(where.column());
  } catch (...) {
  }
  if (!panic_recorded()) {
    mark_panic_recorded();
    record_panic(location.empty() ? unknown_panic_location : location, message);
  }
  std::fprintf(stderr, "%s: %s: check `%.*s' failed: %.*s\n", location.c_str(), where.function_name(),
               static_cast<int>(condition.size()), condition.data(), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace ka
