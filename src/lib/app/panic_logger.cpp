/*
 * Records a crash once and then passes control to the handlers found at install time. There are
 * two ways in: on_terminate, which may build strings, and on_fatal_signal, which works with static
 * storage and fixed buffers. Both test and set the panic_recorded mark, so the abort that ends a
 * terminate adds no second record. Installation prepares the log path and the spare stack before
 * it hooks the signals, because the signal path depends on them.
 */
#include "lib/app/panic_logger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "commands/base/data_dirs.h"
#include "commands/base/fixed_text.h"
#include "commands/base/log.h"
#include "commands/base/panic.h"
#include "commands/base/thread_name.h"

namespace ka {
namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t signal_count = std::size(fatal_signals);

std::atomic<bool> installed{false};
std::terminate_handler previous_terminate = nullptr;
struct sigaction previous_actions[signal_count];

// Taken at install time: a signal handler can neither read HOME safely nor build paths.
char panic_log_path[4096];
// Stays false when the log folder is unknown or the path is too long; a fatal signal then reaches
// just the log, not panic.log.
bool have_panic_log_path = false;

// A stack overflow leaves no stack for the handler; the main thread gets a spare one.
alignas(16) char alternate_stack[64 * 1024];

// Rethrows the exception to learn its type. A null pointer, as when terminate is called with no
// exception active, and other types such as int get the fixed text.
std::string payload_text(std::exception_ptr error) {
  if (!error) return non_string_panic_payload;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : non_string_panic_payload;
  } catch (...) {
  }
  return non_string_panic_payload;
}

void on_terminate() {
  if (!panic_recorded()) {
    // Set before the recording starts, so a fault during it goes on to the previous handler
    // instead of recording again.
    mark_panic_recorded();
    std::string message;
    // Copying the message can itself throw, for example when memory has run out; the fixed text
    // then takes its place.
    try {
      message = payload_text(std::current_exception());
    } catch (...) {
      message = non_string_panic_payload;
    }
    record_panic(unknown_panic_location, message);
  }
  // The previous handler prints the standard report and aborts; SIGABRT then finds the panic
  // already recorded.
  if (previous_terminate != nullptr) previous_terminate();
  // Reached when there is no previous handler or it came back, since a terminate handler must not
  // return.
  std::abort();
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
  }
  return "unknown signal";
}

void write_all(int fd, std::string_view text) {
  // write may take just a part, so the loop goes on with the rest; it gives up on an error, which
  // a signal handler could report to nobody.
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Async-signal-safe: mkdir, open, write and close only.
void append_to_panic_log_from_signal(std::string_view line) {
  if (!have_panic_log_path) return;
  char path[sizeof(panic_log_path)];
  std::memcpy(path, panic_log_path, sizeof(path));
  // Cuts the local copy at each slash in turn: "/a/b/panic.log" tries "/a" and then "/a/b".
  // Folders that exist make mkdir fail, which is ignored, because the open below shows whether the
  // path works.
  for (char* slash = path + 1; *slash != '\0'; ++slash) {
    if (*slash != '/') continue;
    *slash = '\0';
    ::mkdir(path, 0777);
    *slash = '/';
  }
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

void record_signal_panic(int signal_number) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // A fixed buffer, because the signal may have arrived while the heap was locked or damaged.
  FixedText<1024> line;
  line.append("[PANIC] epoch=");
  line.append_number(now.tv_sec > 0 ? static_cast<std::uint64_t>(now.tv_sec) : 0);
  line.append(" | thread='");
  line.append(current_thread_name());
  line.append("' | at ");
  line.append(unknown_panic_location);
  line.append(" | fatal signal ");
  line.append(signal_name(signal_number));
  log::write_from_signal_handler(log::Level::error, log::core, line.view());
  // Added after the log call, so just the copy for panic.log carries the line end.
  line.end_line();
  append_to_panic_log_from_signal(line.view());
}

void hand_over(const struct sigaction& previous, int signal_number, siginfo_t* info, void* context) {
  // On Linux and macOS the two handler fields share storage, so this test covers both kinds;
  // SA_SIGINFO then tells which signature to call.
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    if (previous.sa_flags & SA_SIGINFO)
      previous.sa_sigaction(signal_number, info, context);
    else
      previous.sa_handler(signal_number);
    return;
  }
  // Default or ignored: restore it and let the signal take its course once this handler returns
  // (a fault re-executes and faults again; a sent or raised signal is raised again).
  sigaction(signal_number, &previous, nullptr);
  // The signal stays blocked while its handler runs, since SA_NODEFER is not set, so this one is
  // pending until the return.
  if (previous.sa_handler == SIG_DFL) raise(signal_number);
}

void on_fatal_signal(int signal_number, siginfo_t* info, void* context) {
  // A previous handler may let the interrupted code continue, and that code must find its errno
  // unchanged.
  const int saved_errno = errno;
  if (!panic_recorded()) {
    mark_panic_recorded();
    record_signal_panic(signal_number);
  }
  for (std::size_t i = 0; i < signal_count; ++i) {
    if (fatal_signals[i] == signal_number) hand_over(previous_actions[i], signal_number, info, context);
  }
  errno = saved_errno;
}

void remember_panic_log_path() {
  auto dir = log_dir();
  if (!dir) return;
  const std::string path = (*dir / "panic.log").string();
  // The terminating zero needs a place too, so the longest path that fits has 4095 bytes.
  if (path.size() >= sizeof(panic_log_path)) return;
  std::memcpy(panic_log_path, path.c_str(), path.size() + 1);
  have_panic_log_path = true;
}

}  // namespace

void install_panic_logger() {
  // A second pass would store our own handlers as the previous ones, and they would then hand over
  // to themselves.
  if (installed.exchange(true)) return;
  remember_panic_log_path();
  previous_terminate = std::set_terminate(on_terminate);

  stack_t spare{};
  spare.ss_sp = alternate_stack;
  spare.ss_size = sizeof(alternate_stack);
  // This holds for the calling thread alone, so the call has to come from the main thread.
  sigaltstack(&spare, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // Without SA_ONSTACK the spare stack would go unused, and a stack overflow would fault again on
  // entering the handler.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // The previous action is kept at the index of its signal, which on_fatal_signal relies on to
  // find it.
  for (std::size_t i = 0; i < signal_count; ++i) sigaction(fatal_signals[i], &action, &previous_actions[i]);
}

}  // namespace ka
