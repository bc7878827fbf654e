#pragma once
// The command-line front door: runs one command of a table through the same dispatcher as the
// window. kestrune-cli uses the product's table; test programs pass their own.
//   PROGRAM invoke COMMAND [ARGS_JSON]
//   PROGRAM list | --help | -h | --version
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

#include "commands/base/build_settings.h"
#include "commands/base/log.h"
#include "commands/base/platform_profile.h"
#include "commands/dispatch/dispatcher.h"
#include "commands/dispatch/worker_pool.h"
#include "lib/app/panic_logger.h"

namespace ka::cli_detail {

inline constexpr const char* usage = "usage: kestrune-cli invoke COMMAND [ARGS_JSON]";

inline constexpr const char* help =
    "usage: kestrune-cli invoke COMMAND [ARGS_JSON]\n"
    "       kestrune-cli list\n"
    "       kestrune-cli --help | -h | --version\n"
    "\n"
    "invoke runs one command through the manager's dispatcher: the result JSON on standard output\n"
    "(exit 0), \"error: \" and the command's message on standard error (exit 1), a rejected call or\n"
    "bad usage on standard error (exit 2). Progress and log lines go to standard error.\n"
    "list prints every command with its argument keys and types.\n"
    "KESTRUNE_PROFILE=macos|linux chooses the platform profile (default linux).\n";

inline const char* type_name(ka::ArgType type) {
  switch (type) {
    case ka::ArgType::string:
      return "string";
    case ka::ArgType::nullable_string:
      return "string or null";
    case ka::ArgType::channel:
      return "channel";
    case ka::ArgType::object:
      return "object";
  }
  return "?";
}

// One line a command: "name (sync|async)" and "key: type" for each argument.
inline void print_commands(const std::vector<ka::Command>& table) {
  for (const ka::Command& command : table) {
    std::cout << command.name << " (" << (command.kind == ka::CommandKind::sync ? "sync" : "async") << ")";
    const char* separator = " ";
    for (const ka::ArgSpec& arg : command.args) {
      std::cout << separator << arg.key << ": " << type_name(arg.type);
      separator = ", ";
    }
    std::cout << '\n';
  }
}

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
  if (argc == 2) {
    const std::string word = argv[1];
    if (word == "--help" || word == "-h") {
      std::cout << ka::cli_detail::help;
      return 0;
    }
    if (word == "--version") {
      std::cout << "kestrune-cli " << ka::settings::manager_version << std::endl;
      return 0;
    }
  }
  if (auto profile = ka::check_profile_environment(); !profile) {
    std::cerr << profile.error() << std::endl;
    return 2;
  }
  ka::install_panic_logger();
  if (argc == 2 && std::string(argv[1]) == "list") {
    ka::cli_detail::print_commands(table);
    return 0;
  }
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
