#pragma once
// Where the running program lives, and the host-tool stand-ins shipped beside it.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/base/result.h"

namespace ka {

// The running executable with symbolic links resolved.
Result<std::filesystem::path> own_executable();

// A folder of the program's own files ("tools", "icons"): beside the executable (the build
// folder), in Contents/Resources (the app bundle) or in the installed prefix's data folder
// (<prefix>/share/kestrune-manager, found from the executable, so an unpacked package works
// wherever it sits). Nothing when none of them exists.
std::optional<std::filesystem::path> program_files(const std::string& name);

// PATH with the tools folder in front; an unset PATH keeps the system's usual folders after it.
std::string path_with_tools(const char* current_path, const std::filesystem::path& tools);

// Puts the program's "tools" in front of PATH when the profile uses the stand-in tools.
void put_tools_on_path();

}  // namespace ka
