#include "lib/services/shell_open.h"

#include <array>
#include <cctype>

#include "commands/base/platform_profile.h"
#include "commands/shell/host_tools.h"

namespace ka {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8). A
// NUL would end the address early in the host tool's argument; the others have no place in one.
bool has_control_character(std::string_view address) {
  for (size_t i = 0; i < address.size(); ++i) {
    auto c = static_cast<unsigned char>(address[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < address.size()) {
      auto next = static_cast<unsigned char>(address[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool shell_open_allowed(std::string_view address) {
  if (has_control_character(address)) return false;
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
  const char* opener = active_profile().opener;
  if (auto started = spawn_detached(opener, {address}); !started)
    return fail("failed to open address: " + started.error());
  return {};
}

Result<Json> shell_open_command(const CommandCall& call) {
  if (auto opened = shell_open(call.string_arg("url")); !opened) return std::move(opened).take_error();
  return Json(nullptr);
}

}  // namespace ka
