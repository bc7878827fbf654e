#pragma once
// Opening an address with the desktop's default program, for the page.

#include <string_view>

#include "commands/dispatch/command.h"

namespace ka {

// "mailto:", "tel:", "http://" or "https://", then a word character and at least one more
// character, and no control character anywhere: the only addresses the page may hand to the
// desktop.
bool shell_open_allowed(std::string_view address);

// Hands the address to the host tool `open` found through PATH, without waiting for it.
Status shell_open(const std::string& address);

// "shell.open" {"url": string} -> null (a row in service_table.cpp).
Result<Json> shell_open_command(const CommandCall& call);

}  // namespace ka
