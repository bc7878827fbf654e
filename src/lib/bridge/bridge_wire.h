#pragma once
// The page's side of the bridge speaks this wire:
//   page -> core: {"id": N, "cmd": NAME, "args": {...}} posted to the "ipc" message handler;
//                 an argument {"__channel": K} is a progress channel.
//   core -> page: window.__kaBridge.answer(N, ok, value) and window.__kaBridge.message(K, msg).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/base/json.h"
#include "commands/base/result.h"

namespace ka::bridge {

struct Call {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;  // always an object
};

// Outcome of reading one post: a call, or a reason. When the post carried a usable id the
// reason is answered as that call's failure; without one it can only be logged.
struct Parsed {
  std::optional<Call> call;
  std::optional<std::uint64_t> id;
  std::string error;
};

// A page string may hold a lone UTF-16 surrogate, which JSON.stringify writes as an escape
// ("\ud800") that is not valid JSON: the call then could not even be answered. Each lone one
// becomes "\ufffd" (U+FFFD); pairs and everything else stay as they are.
std::string mend_lone_surrogates(std::string_view text);

Parsed parse_call(std::string_view text);  // lone surrogates mended first

// The channel number of a {"__channel": K} value, or nothing when it is not one.
std::optional<std::uint64_t> channel_id(const Json* value);

// Script text that delivers an answer or a progress message to the page.
std::string answer_script(std::uint64_t id, bool ok, const Json& value);
std::string message_script(std::uint64_t channel, const Json& message);

// Serialises for a script: ASCII only, invalid UTF-8 replaced instead of throwing.
std::string to_script_json(const Json& value);

}  // namespace ka::bridge
