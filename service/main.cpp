// kestrune-service: the stand-in for the maker's web service, or one of its admin commands.

#include <signal.h>

#include <iostream>
#include <thread>

#include "admin.h"
#include "commands/base/build_settings.h"
#include "server.h"
#include "service_settings.h"

using namespace ka::service;

namespace {

// Runs the server until it stops and returns the exit code: 1 when it cannot be created, 0 once
// run() has returned.
int serve(const ServiceSettings& settings) {
  // Signals are taken by one thread, which stops the server cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads started later inherit this mask, so it has to be set before the server and the waiter
  // exist. Otherwise a signal could reach a thread that does not wait for it and end the process
  // at once.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then gives an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  auto server = ServiceServer::create(settings);
  if (!server) {
    std::cerr << "kestrune-service: " << server.error() << std::endl;
    return 1;
  }
  auto& s = **server;
  const auto& used = s.settings();
  std::cout << "kestrune-service " << (s.seeded() ? "seeded " : "using ") << used.data_dir.string()
            << std::endl;
  // The password is shown only while it equals the built-in default; one that was changed never
  // reaches the output.
  std::cout << "demo account: " << used.demo_email << " / "
            << (used.demo_password == default_settings().demo_password
                    ? used.demo_password
                    : std::string("(password from settings)"))
            << std::endl;
  std::cout << "listening on " << s.url() << std::endl;

  // Holds the server by reference, which is valid because the thread is joined before serve()
  // returns and destroys it.
  std::thread waiter([&s, signals] {
    int received = 0;
    sigwait(&signals, &received);
    s.stop();
  });
  s.run();
  // run() also returns when binding broke; wake the waiter so it can be joined.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // These two options are looked for before any parsing, so they answer even when other arguments
  // are wrong.
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << usage_text();
      return 0;
    }
    if (arg == "--version") {
      std::cout << "kestrune-service " << ka::settings::manager_version << std::endl;
      return 0;
    }
  }
  ServiceSettings settings = default_settings();
  auto line = parse_command_line(settings, args);
  if (!line) {
    std::cerr << "kestrune-service: " << line.error() << "\n" << usage_text();
    return 2;
  }
  // No command words means run the server. Exit code 2 marks a bad command line, 1 a command or
  // server start that failed.
  if (line->words.empty()) return serve(settings);
  auto done = run_admin_command(settings, line->words);
  if (!done) {
    std::cerr << "kestrune-service: " << done.error() << std::endl;
    return 1;
  }
  std::cout << *done << std::endl;
  return 0;
}
