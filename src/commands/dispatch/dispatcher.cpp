/*
 * Takes a command name and JSON arguments to a reply: it finds the row, checks the arguments while
 * opening the channel, runs the body and converts its Result. An unknown name or bad argument is
 * answered as rejected without running the body, while an error from the body becomes
 * command_failed. Sync commands are answered before dispatch returns; async ones are answered
 * later from a pool task. The table is filled in the constructor and only read here afterwards.
 */
#include "commands/dispatch/dispatcher.h"

#include <memory>
#include <utility>

namespace ka {
namespace {

std::string argument_message(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid argument '" + key + "' for command '" + command + "': " + reason;
}

const char* type_name(const Json& value) {
  if (value.is_string()) return "a string";
  if (value.is_null()) return "null";
  if (value.is_boolean()) return "a boolean";
  if (value.is_number()) return "a number";
  if (value.is_array()) return "an array";
  return "an object";
}

// Checks every declared argument in declaration order; the first fault ends the call.
std::optional<std::string> check_args(const Command& command, const Json& args,
                                      const ChannelOpener& open_channel, Channel& channel) {
  if (!args.is_object()) return "arguments of command '" + command.name + "' must be a JSON object";
  for (const ArgSpec& spec : command.args) {
    auto it = args.find(spec.key);
    // A null pointer means the key is absent, which is kept apart from a JSON null: a required
    // string is reported as "missing" in the first case and as "expected a string, got null" in
    // the second.
    const Json* value = it == args.end() ? nullptr : &*it;
    switch (spec.type) {
      case ArgType::string:
        if (value == nullptr) return argument_message(spec.key, command.name, "missing");
        if (!value->is_string())
          return argument_message(spec.key, command.name,
                                  std::string("expected a string, got ") + type_name(*value));
        break;
      case ArgType::nullable_string:
        if (value != nullptr && !value->is_null() && !value->is_string())
          return argument_message(spec.key, command.name,
                                  std::string("expected a string or null, got ") + type_name(*value));
        break;
      case ArgType::object:
        if (value == nullptr) return argument_message(spec.key, command.name, "missing");
        if (!value->is_object())
          return argument_message(spec.key, command.name,
                                  std::string("expected an object, got ") + type_name(*value));
        if (spec.check) {
          if (auto reason = spec.check(*value)) return argument_message(spec.key, command.name, *reason);
        }
        break;
      case ArgType::channel: {
        // The opener is called even when the key is absent, so it has to accept a null pointer. A
        // call without an opener is refused like one whose channel could not be opened.
        auto opened = open_channel ? open_channel(value) : std::nullopt;
        if (!opened) return argument_message(spec.key, command.name, "expected a channel");
        channel = std::move(*opened);
        break;
      }
    }
  }
  return std::nullopt;
}

Reply to_reply(Result<Json> result) {
  Reply reply;
  if (result.ok()) {
    // Moving the result selects the rvalue overload of value(), which hands the Json over instead
    // of copying it.
    reply.value = std::move(result).value();
  } else {
    reply.kind = Reply::Kind::command_failed;
    reply.error = result.error();
  }
  return reply;
}

}  // namespace

std::string unknown_command_message(const std::string& name) { return "unknown command '" + name + "'"; }

Dispatcher::Dispatcher(std::vector<Command> table, WorkerPool& pool, AppHandle app)
    : pool_(pool), app_(std::move(app)) {
  for (auto& command : table) {
    // The key is a separate copy because the stored Command keeps its own name for the messages of
    // check_args.
    std::string name = command.name;
    table_.emplace(std::move(name), std::move(command));
  }
}

// The pointer leads into table_, so it holds only while that entry stays; async tasks keep it
// after dispatch has returned.
const Command* Dispatcher::find(const std::string& name) const {
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

void Dispatcher::dispatch(const std::string& name, const Json& args, const ChannelOpener& open_channel,
                          Responder respond) {
  const Command* command = find(name);
  if (command == nullptr) {
    respond(Reply{Reply::Kind::rejected, nullptr, unknown_command_message(name)});
    return;
  }
  Channel channel;
  if (auto fault = check_args(*command, args, open_channel, channel)) {
    respond(Reply{Reply::Kind::rejected, nullptr, *fault});
    return;
  }
  // Lets a body report progress without testing for a channel, as calling an empty std::function
  // would throw.
  if (!channel) channel = [](const Json&) {};

  if (command->kind == CommandKind::sync) {
    Reply reply;
    {
      // One lock serves all sync commands, so their bodies do not overlap when several threads
      // dispatch. The block ends before respond, so a slow responder does not hold up the next
      // command.
      std::lock_guard lock(sync_mutex_);
      reply = to_reply(command->body(CommandCall{args, channel, app_}));
    }
    respond(std::move(reply));
    return;
  }

  // The task owns copies of everything it touches; the table outlives the pool's tasks.
  auto owned_args = std::make_shared<Json>(args);
  // CommandCall only refers to its arguments, and the caller's args may be gone when a worker
  // starts, so the task holds its own JSON. The shared pointer lets the task itself be copied
  // without duplicating that JSON. app_ is reached through this, so the dispatcher must outlive
  // its posted tasks.
  pool_.post(
      [this, command, owned_args, channel = std::move(channel), respond = std::move(respond)]() mutable {
        respond(to_reply(command->body(CommandCall{*owned_args, channel, app_})));
      });
}

}  // namespace ka
