#pragma once
// The command-line front door: runs one command of a table through the same dispatcher as the
// window. kestrune-cli uses the product's table; test programs pass their own.
//   PROGRAM invoke COMMAND [ARGS_JSON]
// Result JSON on standard output (exit 0); "error: " + the command's message on standard error
// (exit 1); a rejected call or bad usage on standard error (exit 2). Progress lines and log
// records go to standard error. A command that ends the program (the self-update) sets the status.

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/base/log.h"
#include "commands/base/platform_profile.h"
#include "commands/dispatch/dispatcher.h"
#include "commands/dispatch/worker_pool.h"
#include "lib/app/panic_logger.h"

namespace ka::cli_detail {

inline constexpr const char* usage = "usage: kestrune-cli invoke COMMAND [ARGS_JSON]";

struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<ka::Reply> reply;
  std::optional<int> exit_status;
};

inline int report(const ka::Reply& reply) {
  switch (reply.kind) {
    case ka::Reply::Kind::ok:
      std::cout << ka::dump_repaired(reply.value) << std::endl;
      return 0;
    case ka::Reply::Kind::command_failed:
      std::cerr << "error: " << reply.error << std::endl;
      return 1;
    case ka::Reply::Kind::rejected:
      std::cerr << reply.error << std::endl;
      return 2;
  }
  return 2;
}

}  // namespace ka::cli_detail

namespace ka {

inline int run_cli_main(int argc, char** argv, std::vector<ka::Command> table) {
  if (auto profile = ka::check_profile_environment(); !profile) {
    std::cerr << profile.error() << std::endl;
    return 2;
  }
  ka::install_panic_logger();
  if (argc < 3 || argc > 4 || std::string(argv[1]) != "invoke") {
    std::cerr << ka::cli_detail::usage << std::endl;
    return 2;
  }
  const std::string name = argv[2];
  ka::Json args = ka::Json::object();
  if (argc == 4) {
    args = ka::Json::parse(argv[3], nullptr, false);
    if (args.is_discarded()) {
      std::cerr << "invalid arguments: ARGS_JSON is not valid JSON" << std::endl;
      return 2;
    }
  }

  ka::log::init({.to_stdout = false, .to_stderr = true});

  ka::cli_detail::Outcome outcome;
  std::mutex progress_mutex;
  ka::ChannelOpener open_channel = [&progress_mutex](const ka::Json*) -> std::optional<ka::Channel> {
    return ka::Channel([&progress_mutex](const ka::Json& message) {
      std::lock_guard lock(progress_mutex);
      std::cerr << "progress: " << ka::dump_repaired(message) << '\n';
    });
  };
  ka::AppHandle app{[&outcome](int status) {
    std::lock_guard lock(outcome.mutex);
    outcome.exit_status = status;
    outcome.done.notify_all();
  }};

  ka::WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
  ka::Dispatcher dispatcher(std::move(table), pool, app);
  dispatcher.dispatch(name, args, open_channel, [&outcome](ka::Reply reply) {
    std::lock_guard lock(outcome.mutex);
    outcome.reply = std::move(reply);
    outcome.done.notify_all();
  });

  std::unique_lock lock(outcome.mutex);
  outcome.done.wait(lock, [&] { return outcome.reply || outcome.exit_status; });
  if (outcome.exit_status) {
    std::cout.flush();
    std::cerr.flush();
    return *outcome.exit_status;
  }
  return ka::cli_detail::report(*outcome.reply);
}

}  // namespace ka
