#pragma once
// The program's one log: every record from every thread, one whole line at a time,
// formatted "[date][time][target][LEVEL] message" in UTC.

#include <string>
#include <string_view>

#include "result.h"

namespace ka::log {

enum class Level { error, warn, info, debug, trace };

inline constexpr std::string_view core = "app_lib";
inline constexpr std::string_view commands = "app_lib::commands";

inline constexpr std::size_t file_size_limit = 5'000'000;

struct Options {
  bool to_stdout = true;   // the window writes to standard output
  bool to_stderr = false;  // the CLI keeps standard output for results
};

// Opens the main log file (creating its folder) and attaches the outputs.
// A file that cannot be opened is reported on standard error; the other output still works.
void init(const Options& options);

// True once init has run.
bool enabled();

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) { write(Level::error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::debug, target, message); }

}  // namespace ka::log
