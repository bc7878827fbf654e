#pragma once
// Handing files, folders and addresses to the desktop's default handler, without waiting.

#include <string>
#include <vector>

#include "commands/base/child_process.h"
#include "commands/base/result.h"

namespace ka {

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
