#pragma once
// The one door into the core: selects a command by exact name, checks its arguments,
// runs sync commands at once and async ones on the worker pool, and answers once.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/base/json.h"
#include "commands/dispatch/command.h"
#include "commands/dispatch/worker_pool.h"

namespace ka {

struct Reply {
  enum class Kind {
    ok,              // value holds the result
    command_failed,  // error holds the command's own message, unchanged
    rejected,        // error holds the dispatcher's message: unknown command or bad argument
  };
  Kind kind = Kind::ok;
  Json value;
  std::string error;
};

// Turns the value found under a channel argument's key (nullptr when the key is missing)
// into a channel, or returns nothing when the value is not a channel.
using ChannelOpener = std::function<std::optional<Channel>(const Json* value)>;

// Receives the answer. For async commands it is called on a worker thread.
using Responder = std::function<void(Reply)>;

class Dispatcher {
 public:
  Dispatcher(std::vector<Command> table, WorkerPool& pool, AppHandle app);

  void dispatch(const std::string& name, const Json& args, const ChannelOpener& open_channel,
                Responder respond);

  const Command* find(const std::string& name) const;

 private:
  std::map<std::string, Command, std::less<>> table_;
  WorkerPool& pool_;
  AppHandle app_;
  std::mutex sync_mutex_;  // sync commands run one at a time, whoever calls
};

std::string unknown_command_message(const std::string& name);

}  // namespace ka
