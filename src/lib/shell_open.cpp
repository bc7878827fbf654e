/*
 * Opens an address outside the program by handing it to the `open` tool. The `shell.open` command
 * and direct callers both go through shell_open, which checks the address against a short list of
 * prefixes before any process starts. Success means only that the tool was started: its exit
 * status is thrown away when it is reaped.
 */
#include "shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstring>
#include <thread>

extern char** environ;

namespace ka {
namespace {

// std::isalnum is undefined for negative values, so a char above 0x7F has to be cast first.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Starts the tool and reaps it on a thread of its own, so nothing waits and no zombie stays.
Status spawn_tool(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so rc itself goes to strerror.
  int rc = posix_spawnp(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return fail(std::strerror(rc));
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace

bool shell_open_allowed(std::string_view address) {
  constexpr std::array<std::string_view, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto prefix : prefixes) {
    if (!address.starts_with(prefix)) continue;
    std::string_view rest = address.substr(prefix.size());
    // At least two characters must follow the prefix: "tel:5" is refused, "tel:55" passes.
    if (rest.size() >= 2 && is_word_char(rest[0]) && rest[1] != '\n') return true;
  }
  return false;
}

Status shell_open(const std::string& address) {
  if (!shell_open_allowed(address)) return fail("address not allowed: " + address);
  if (auto started = spawn_tool("open", {address}); !started)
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
