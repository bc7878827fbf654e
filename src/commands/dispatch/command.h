#pragma once
// What a command is: a name, how it runs, its declared arguments and its body.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/base/json.h"
#include "commands/base/result.h"

namespace ka {

// Progress messages of one call, delivered in the order sent. Sending never fails.
using Channel = std::function<void(const Json& message)>;

// What a command may ask of the program that hosts it (the window or the CLI).
struct AppHandle {
  // Ends the program in an orderly way with this status.
  std::function<void(int status)> exit;
};

enum class CommandKind { sync, async };

enum class ArgType {
  string,           // a JSON string, required
  nullable_string,  // a JSON string or null; a missing key counts as null
  channel,          // a progress channel opened by the caller
  object,           // a JSON object checked by ArgSpec::check
};

struct ArgSpec {
  std::string key;
  ArgType type;
  // For ArgType::object: returns the reason the value is not acceptable, or nothing.
  std::function<std::optional<std::string>(const Json&)> check;
};

inline ArgSpec arg_string(std::string key) { return {std::move(key), ArgType::string, {}}; }
inline ArgSpec arg_nullable_string(std::string key) { return {std::move(key), ArgType::nullable_string, {}}; }
inline ArgSpec arg_channel(std::string key) { return {std::move(key), ArgType::channel, {}}; }
inline ArgSpec arg_object(std::string key, std::function<std::optional<std::string>(const Json&)> check) {
  return {std::move(key), ArgType::object, std::move(check)};
}

// The arguments of one call after they were checked against the command's declaration.
struct CommandCall {
  const Json& args;  // the call's argument object (keys checked, a missing nullable is absent)
  Channel progress;  // set when the command declares a channel
  AppHandle& app;

  const std::string& string_arg(const std::string& key) const {
    return args.at(key).get_ref<const std::string&>();
  }
  std::optional<std::string> nullable_string_arg(const std::string& key) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
  }
};

using CommandBody = std::function<Result<Json>(const CommandCall&)>;

struct Command {
  std::string name;
  CommandKind kind;
  std::vector<ArgSpec> args;
  CommandBody body;
};

}  // namespace ka
