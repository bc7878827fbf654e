#pragma once
// The program's one log: every record from every thread, one whole line at a time,
// formatted "[date][time][target][LEVEL] message" in UTC, written to the console and to the
// main log file (log_dir()/manager.log, one file of at most 5,000,000 bytes).

#include <string>
#include <string_view>

#include "commands/base/result.h"

namespace ka::log {

enum class Level { error, warn, info, debug, trace };

inline constexpr std::string_view core = "app_lib";
inline constexpr std::string_view commands = "app_lib::commands";

inline constexpr std::size_t file_size_limit = 5'000'000;
inline constexpr const char* file_name = "manager.log";

struct Options {
  bool to_stdout = true;   // the window writes to standard output
  bool to_stderr = false;  // the CLI keeps standard output for results
};

// Creates the log folder, opens the main log file for appending and attaches the outputs.
// A file that cannot be opened is reported on standard error; the console output still works.
// Calling it again replaces the outputs.
void init(const Options& options);

// True once init has run. Safe to call from a signal handler.
bool enabled();

// Any target is accepted (the core's own, or a platform library's log domain); every level is
// written. Records before init are dropped. Never fails and never throws.
void write(Level level, std::string_view target, std::string_view message);

// The same line for a fatal-signal handler: only async-signal-safe calls, no lock, no
// allocation, so it never waits on a thread that died holding the log. Long messages are cut.
void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept;

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::trace, target, message); }

}  // namespace ka::log
