#include "lib/services/shell_open.h"

#include <array>
#include <cctype>

#include "commands/shell/host_tools.h"

namespace ka {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

bool shell_open_allowed(std::string_view address) {
  constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto prefix : prefixes) {
    if (!address.starts_with(prefix)) continue;
    std::string_view rest = address.substr(prefix.size());
    if (rest.size() >= 2 && is_word_char(rest[0]) && rest[1] != '\n') return true;
  }
  return false;
}

Status shell_open(const std::string& address) {
  if (!shell_open_allowed(address)) return fail("address not allowed: " + address);
  if (auto started = spawn_detached("open", {address}); !started)
    return fail("failed to open address: " + started.error());
  return {};
}

void add_shell_open_service(std::vector<Command>& services) {
  services.push_back(
      {"shell.open", CommandKind::sync, {arg_string("url")}, [](const CommandCall& call) -> Result<Json> {
         if (auto opened = shell_open(call.string_arg("url")); !opened) return std::move(opened).take_error();
         return Json(nullptr);
       }});
}

}  // namespace ka
