#pragma once
// The panic logger: an uncaught exception on any thread, a failed KA_CHECK or a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is written as one ERROR record and appended to
// panic.log; then whatever was installed before takes over, so the process ends as it would have.

namespace ka {

// Installs the terminate handler and the fatal-signal handlers, keeping the previous ones.
// Call it first thing in main; later calls do nothing.
void install_panic_logger();

}  // namespace ka
