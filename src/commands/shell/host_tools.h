#pragma once
// Starting the host's command-line tools (found through PATH) without waiting for them.

#include <string>
#include <vector>

#include "commands/base/result.h"

namespace ka {

// Starts tool with args as a child that inherits standard input, output and error, and returns
// at once. The child is reaped in the background so it never lingers as a zombie; nothing else
// about it is watched. The error is the system's text (for example when the tool is not on PATH).
Status spawn_detached(const std::string& tool, const std::vector<std::string>& args);

// Hands a path or an address to the profile's opener: `open -- target` (macos),
// `xdg-open target` (linux). The system's text on failure.
Status open_with_desktop(const std::string& target);

// Opens a file or folder with the desktop's default handler (open_with_desktop).
// Fails with "failed to open folder: " and the reason.
Status show_in_folder(const std::string& path);

// Hands a file to the system's default handler: `open path` (macos), `xdg-open path` (linux).
// Fails with "failed to open installer: " and the reason.
Status open_path_native(const std::string& path);

}  // namespace ka
