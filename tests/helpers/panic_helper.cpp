// Panics in the way its argument names, with the panic logger and the log set up as in the CLI.
//   ka-panic-helper MODE

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/base/check.h"
#include "commands/base/log.h"
#include "commands/base/thread_name.h"
#include "lib/app/panic_logger.h"

namespace {

// Runs the body in a thread of its own and waits for it. An exception that leaves the body ends in
// std::terminate on that thread and cannot reach main. A null name skips the naming, which gives
// the logger an unnamed thread.
void in_thread(const char* name, void (*body)()) {
  std::thread thread([name, body] {
    if (name != nullptr) ka::set_thread_name(name);
    body();
  });
  thread.join();
}

// Faults on purpose: sanitizer builds must let the fault happen.
__attribute__((no_sanitize("address", "undefined"))) void dereference_null() {
  // Both the pointer and its target are volatile, so the compiler can neither work out that the
  // pointer is null nor drop the store.
  volatile int* volatile pointer = nullptr;
  *pointer = 1;
}

__attribute__((no_sanitize("address", "undefined"))) void divide_by_zero() {
  // The volatile operands keep the division from being computed or removed at compile time.
  volatile int numerator = 7, zero = 0;
  volatile int result = numerator / zero;
  (void)result;
}

void previous_signal_handler(int) {
  // A signal handler may call write and _exit but not stdio. One is taken off the size to leave
  // out the closing zero byte.
  const char text[] = "previous signal handler ran\n";
  (void)!write(STDERR_FILENO, text, sizeof(text) - 1);
  _exit(42);
}

void previous_terminate_handler() {
  std::fputs("previous terminate handler ran\n", stderr);
  std::fflush(stderr);
  _exit(43);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Own handlers must be in place before the panic logger is installed, because it can hand over
  // just to what it finds at that moment.
  if (mode == "segv-after-own-handler") signal(SIGSEGV, previous_signal_handler);
  if (mode == "throw-after-own-handler") std::set_terminate(previous_terminate_handler);

  ka::install_panic_logger();
  ka::log::init({.to_stdout = false, .to_stderr = true});
  ka::set_thread_name("ka-main");

  if (mode == "throw-in-unnamed-thread")
    in_thread(nullptr, [] { throw std::runtime_error("boom in a worker"); });
  if (mode == "throw-int-in-named-thread") in_thread("ka-worker-3", [] { throw 42; });
  if (mode == "throw-c-string") throw "borrowed text";
  if (mode == "throw-string") throw std::string("owned text  ");
  // The program was started with a name, so its length is not 0 and the check fails.
  if (mode == "check") KA_CHECK(std::strlen(argv[0]) == 0, "the program has no name");
  if (mode == "segv-in-named-thread") in_thread("ka-worker-1", dereference_null);
  if (mode == "fpe") divide_by_zero();
  if (mode == "abort") std::abort();
  if (mode == "segv-after-own-handler") dereference_null();
  if (mode == "throw-after-own-handler") throw std::logic_error("handed over");
  // Reached when no mode matched or a fault did not end the process; the caller then sees exit
  // code 2 where it expected a signal.
  std::fprintf(stderr, "unknown mode '%s'\n", mode.c_str());
  return 2;
}
