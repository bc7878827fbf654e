/*
 * Brings the program up in a fixed order, runs the event loop and ends the process. The version
 * and profile checks come first and return before anything is installed. Crash handling, flags and
 * the window shell follow, then logging, the callbacks and the command table, and last the build
 * and the loop. The callbacks refer to the shell and dispatcher held in run, which stay alive
 * because end_process leaves without unwinding.
 */
#include "lib/app/run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "commands/base/build_settings.h"
#include "commands/base/log.h"
#include "commands/base/platform_profile.h"
#include "commands/command_table.h"
#include "commands/dispatch/dispatcher.h"
#include "commands/dispatch/worker_pool.h"
#include "commands/selfupdate/relaunch_handoff.h"
#include "lib/app/app_settings.h"
#include "lib/app/launch_args.h"
#include "lib/app/own_executable.h"
#include "lib/app/panic_logger.h"
#include "lib/app/tray.h"
#include "lib/app/window_lifecycle.h"
#include "lib/app/window_shell.h"
#include "lib/services/service_table.h"

namespace ka {
namespace {

// Quit ends at once: running downloads are not waited for, so the worker pool is not joined.
[[noreturn]] void end_process(int status) {
  // _exit runs no destructors and flushes nothing, so buffered output would be lost without these
  // three calls.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << settings::executable_name << " " << settings::manager_version << std::endl;
    return 0;
  }
  if (auto profile = check_profile_environment(); !profile) {
    std::cerr << profile.error() << std::endl;
    return 2;
  }
  install_panic_logger();
  // One whole log line at a time also when standard output is a file or a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  LaunchFlags flags = scan_launch_args(argc, argv);
  // Presence is what counts: an empty KA_REPLACES_PID sets the flag too.
  flags.replaces_instance = std::getenv("KA_REPLACES_PID") != nullptr;
  // The wait comes before the shell is created, because the shell takes the result with the flags.
  flags.non_unique = !wait_for_replaced_instance(std::chrono::seconds(10));
  // Changes the environment before the worker pool exists, since setenv must not run beside a
  // getenv on another thread.
  put_tools_on_path();

  std::unique_ptr<WindowShell> shell = create_window_shell(flags);
  WindowShell& app = *shell;

  log::init({.to_stdout = true});
  app.route_platform_logs();

  app.on_setup([&app, flags]() -> Status {
    if (auto tray = build_tray(app); !tray) return tray;
    apply_background_start(app, flags);
    log::info(log::core, start_line());
    return {};
  });

  app.on_window_event(
      [&app](const std::string& label, WindowEvent event) { return handle_window_event(app, label, event); });

  // hardware_concurrency may return 0 when the count is unknown; the floor covers that, so 0 or 2
  // gives 4 workers and 16 gives 16.
  WorkerPool pool(std::max(4u, std::thread::hardware_concurrency()));
  // One dispatcher for the page: the core's commands and the platform services.
  std::vector<Command> table = command_table();
  for (Command& service : service_table(app)) table.push_back(std::move(service));
  Dispatcher dispatcher(std::move(table), pool, AppHandle{[&app](int status) { app.quit(status); }});
  // Connected before the build, so that a page loaded from there on has its commands.
  app.use_dispatcher(dispatcher);

  if (auto built = app.build(app_settings()); !built) {
    std::cerr << "failed to build the application: " << built.error() << std::endl;
    end_process(1);
  }
  end_process(app.run_loop([&app](RunEvent event) { handle_run_event(app, event); }));
}

}  // namespace ka
