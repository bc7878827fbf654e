/*
 * Sends log records to an optional console stream and the main log file by two separate routes.
 * Normal calls take a shared reference to the current service and go through one spdlog logger,
 * whose sinks do their own locking. The signal-handler route uses neither spdlog nor a mutex: it
 * builds the same line in a fixed buffer and writes it to descriptors that init has published in
 * atomics. Until init has run, both routes drop what they are given. A later init swaps the whole
 * service.
 */
#include "commands/base/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "commands/base/data_dirs.h"
#include "commands/base/fd_io.h"
#include "commands/base/fixed_text.h"
#include "commands/base/log_file.h"

namespace ka::log {
namespace {

// Serves the signal-handler route; its names must match those of CapitalLevel, or the two routes
// would label the same level differently.
constexpr const char* level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
    case Level::debug:
      return "DEBUG";
    case Level::trace:
      return "TRACE";
  }
  return "INFO";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::error:
      return spdlog::level::err;
    case Level::warn:
      return spdlog::level::warn;
    case Level::info:
      return spdlog::level::info;
    case Level::debug:
      return spdlog::level::debug;
    case Level::trace:
      return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// spdlog names its levels in lower case ("warning", "error"); the log uses capitals.
class CapitalLevel : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name = "INFO";
    switch (msg.level) {
      case spdlog::level::critical:
      case spdlog::level::err:
        name = "ERROR";
        break;
      case spdlog::level::warn:
        name = "WARN";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::trace:
        name = "TRACE";
        break;
      default:
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog copies a formatter when several sinks share it, and the copy needs its own instance of
  // this flag.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<CapitalLevel>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  // Gives lines such as "[2024-01-31][10:05:09][core][WARN] text", in UTC.
  // write_from_signal_handler builds this layout by hand, so a change here must be repeated there.
  formatter->add_flag<CapitalLevel>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%*] %v");
  return formatter;
}

// The stock file sinks rotate into numbered copies; this one keeps a single file.
class MainLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit MainLogSink(std::unique_ptr<LogFile> file) : file_(std::move(file)) {}
  const LogFile& file() const { return *file_; }

 protected:
  // Runs with the base class's mutex held. A failed append goes straight to standard error, since
  // logging it would enter this sink again and lock the same mutex twice.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (auto written = file_->append({line.data(), line.size()}); !written)
      std::fprintf(stderr, "log: %s\n", written.error().c_str());
  }
  void flush_() override {}

 private:
  std::unique_ptr<LogFile> file_;
};

// spdlog takes the target from the logger's name; this logger takes it from each record, so one
// logger (and one lock per output) serves every module and platform library.
class TargetLogger : public spdlog::logger {
 public:
  using spdlog::logger::logger;
  void write(std::string_view target, spdlog::level::level_enum level, std::string_view message) {
    // The target takes the place of the logger name in the record, which is what %n prints. The
    // record only views target and message, so both must last until log_it_ returns.
    spdlog::details::log_msg msg(spdlog::source_loc{}, target, level, message);
    // The first flag says the record is enabled, so the logger's own level is not consulted; the
    // second keeps it out of the backtrace buffer.
    log_it_(msg, true, false);
  }
};

struct Service {
  std::shared_ptr<TargetLogger> logger;
  std::shared_ptr<MainLogSink> file_sink;  // null when the file could not be opened
};

std::mutex service_mutex;
std::shared_ptr<Service> service;  // guarded by service_mutex

// What the signal-handler path writes to.
std::atomic<bool> ready{false};
std::atomic<int> console_fd{-1};
// Points to the log file's own atomic descriptor rather than holding a copy, so the handler uses
// whatever value it has at the moment of writing. Null means there is no file.
std::atomic<const std::atomic<int>*> file_fd{nullptr};

// Copies the pointer under the lock and lets go at once. The copy keeps the logger and its sinks
// alive even if init replaces the service meanwhile.
std::shared_ptr<Service> current_service() {
  std::lock_guard lock(service_mutex);
  return service;
}

// Problems are printed to standard error because the log is not there yet. Null tells init to
// carry on without a file.
std::unique_ptr<LogFile> open_main_log() {
  auto dir = log_dir();
  if (!dir) {
    std::fprintf(stderr, "log: failed to open log file: %s\n", dir.error().c_str());
    return nullptr;
  }
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) {
    std::fprintf(stderr, "log: failed to create log folder %s: %s\n", dir->c_str(), error.message().c_str());
    return nullptr;
  }
  auto file = std::make_unique<LogFile>(*dir / file_name, file_size_limit);
  if (auto opened = file->open(); !opened) {
    std::fprintf(stderr, "log: %s\n", opened.error().c_str());
    return nullptr;
  }
  return file;
}

}  // namespace

void init(const Options& options) {
  auto next = std::make_shared<Service>();
  std::vector<spdlog::sink_ptr> sinks;
  int console = -1;
  // Standard error wins when both options are set. With neither, console stays -1 and the handler
  // skips it.
  if (options.to_stderr) {
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    console = STDERR_FILENO;
  } else if (options.to_stdout) {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    console = STDOUT_FILENO;
  }
  if (auto file = open_main_log()) {
    next->file_sink = std::make_shared<MainLogSink>(std::move(file));
    sinks.push_back(next->file_sink);
  }
  next->logger = std::make_shared<TargetLogger>(std::string(core), sinks.begin(), sinks.end());
  next->logger->set_formatter(line_formatter());
  // Lets records of each level through when code logs via spdlog directly.
  next->logger->set_level(spdlog::level::trace);
  next->logger->set_error_handler(
      [](const std::string& message) { std::fprintf(stderr, "log: %s\n", message.c_str()); });

  // Declared outside the locked block, so the old service is released only after the mutex is free
  // and the default logger has been replaced.
  std::shared_ptr<Service> previous;
  {
    std::lock_guard lock(service_mutex);
    // The signal path stops using the old file before it can be closed.
    file_fd.store(nullptr);
    previous = std::exchange(service, next);
    console_fd.store(console);
    file_fd.store(next->file_sink ? &next->file_sink->file().descriptor() : nullptr);
    // Set last, so on the first init a handler that sees true also finds both descriptors
    // published.
    ready.store(true);
  }
  // Code that logs through spdlog directly lands in the same log, with the core's target.
  spdlog::set_default_logger(next->logger);
}

// Says that init has run, not that an output was opened.
bool enabled() { return ready.load(); }

void write(Level level, std::string_view target, std::string_view message) {
  auto active = current_service();
  if (!active) return;
  try {
    active->logger->write(target, to_spdlog(level), message);
  } catch (...) {
    // Logging never fails a caller.
  }
}

void write_from_signal_handler(Level level, std::string_view target, std::string_view message) noexcept {
  if (!ready.load()) return;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // A clock before 1970 counts as 0, which keeps the divisions and unsigned casts below from
  // meeting negative values.
  const std::int64_t seconds = now.tv_sec > 0 ? now.tv_sec : 0;
  const CivilDate date = civil_from_days(seconds / 86400);
  // For 90061 seconds the day count is 1 and of_day is 3661, which prints as 1970-01-02 and
  // 01:01:01.
  const std::int64_t of_day = seconds % 86400;

  // Lives on the stack, as allocating is not allowed in a signal handler. Longer text is cut off,
  // and end_line then gives up the last byte for the line feed.
  FixedText<8192> line;
  line.append("[");
  line.append_number(static_cast<std::uint64_t>(date.year), 4);
  line.append("-");
  line.append_number(date.month, 2);
  line.append("-");
  line.append_number(date.day, 2);
  line.append("][");
  line.append_number(static_cast<std::uint64_t>(of_day / 3600), 2);
  line.append(":");
  line.append_number(static_cast<std::uint64_t>(of_day / 60 % 60), 2);
  line.append(":");
  line.append_number(static_cast<std::uint64_t>(of_day % 60), 2);
  line.append("][");
  line.append(target);
  line.append("][");
  line.append(level_name(level));
  line.append("] ");
  line.append(message);
  line.end_line();

  auto write_line = [&line](int fd) {
    // Results are ignored: a handler has nowhere to report a failed write, and the other output
    // should still get its line.
    if (fd >= 0) (void)write_all(fd, line.view());
  };
  write_line(console_fd.load());
  if (const std::atomic<int>* fd = file_fd.load()) write_line(fd->load());
}

}  // namespace ka::log
