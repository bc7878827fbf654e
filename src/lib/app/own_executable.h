#pragma once
// Where the running program lives, and the host-tool stand-ins shipped beside it.

#include <filesystem>
#include <string>

#include "commands/base/result.h"

namespace ka {

// The running executable with symbolic links resolved.
Result<std::filesystem::path> own_executable();

// PATH with the tools folder in front; an unset PATH keeps the system's usual folders after it.
std::string path_with_tools(const char* current_path, const std::filesystem::path& tools);

// Puts "tools" beside the executable in front of PATH when that folder exists.
void put_tools_on_path();

}  // namespace ka
