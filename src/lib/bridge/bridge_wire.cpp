/*
 * Turns page posts into calls and core results into script text. A post is first mended as raw
 * text, then parsed, then checked field by field, and the first failed check sets the error and
 * ends the reading. Answers and progress messages share one serialiser, so both reach the page in
 * the same form.
 */
#include "lib/bridge/bridge_wire.h"

namespace ka::bridge {
namespace {

// A float such as 1.0 gives nothing, as does -1. The signed branch serves values held as signed
// integers that are not negative.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

// The code unit of a "\\uXXXX" escape starting at `at`, if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, size_t at) {
  // Needs six characters from `at`; an index past the end also fails here, so callers need not
  // check.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Works on the raw text because the parser would reject a lone surrogate. The replacement is as
// long as the escape, six characters, so indexes stay valid.
std::string mend_lone_surrogates(std::string_view text) {
  std::string mended(text);
  for (size_t i = 0; i < mended.size(); ++i) {
    if (mended[i] != '\\') continue;
    auto unit = escaped_unit(mended, i);
    if (!unit) {
      ++i;  // another escape: its second character is not the start of one
      continue;
    }
    if (is_high_surrogate(*unit)) {
      if (auto next = escaped_unit(mended, i + 6); next && is_low_surrogate(*next)) {
        // With the loop's own step this passes all 12 characters of the pair.
        i += 11;  // a pair: one character
        continue;
      }
    }
    if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) mended.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return mended;
}

Parsed parse_call(std::string_view text) {
  Parsed parsed;
  // The false argument makes a parse failure a discarded value instead of an exception.
  Json message = Json::parse(mend_lone_surrogates(text), nullptr, false);
  if (message.is_discarded()) {
    parsed.error = "bridge message is not valid JSON";
    return parsed;
  }
  if (!message.is_object()) {
    parsed.error = "bridge message must be a JSON object";
    return parsed;
  }
  auto id = message.find("id");
  // The id is stored before the later checks, so their errors can still be answered to the caller.
  if (id == message.end() || !(parsed.id = non_negative_integer(*id))) {
    parsed.error = "bridge message needs a non-negative integer 'id'";
    return parsed;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    parsed.error = "bridge message needs a command name 'cmd'";
    return parsed;
  }
  Json args = Json::object();
  // Missing and null arguments both become an empty object.
  if (auto found = message.find("args"); found != message.end() && !found->is_null()) {
    if (!found->is_object()) {
      parsed.error = "arguments of command '" + cmd->get<std::string>() + "' must be a JSON object";
      return parsed;
    }
    args = std::move(*found);
  }
  parsed.call = Call{*parsed.id, cmd->get<std::string>(), std::move(args)};
  return parsed;
}

std::optional<std::uint64_t> channel_id(const Json* value) {
  // An object with a second key beside "__channel" is ordinary data, not a channel.
  if (value == nullptr || !value->is_object() || value->size() != 1) return std::nullopt;
  auto found = value->find("__channel");
  if (found == value->end()) return std::nullopt;
  return non_negative_integer(*found);
}

std::string to_script_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string answer_script(std::uint64_t id, bool ok, const Json& value) {
  return "window.__kaBridge.answer(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
         to_script_json(value) + ")";
}

std::string message_script(std::uint64_t channel, const Json& message) {
  return "window.__kaBridge.message(" + std::to_string(channel) + "," + to_script_json(message) + ")";
}

}  // namespace ka::bridge
