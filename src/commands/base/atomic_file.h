#pragma once
// Replacing a file whole: a crash or a full disk leaves either the old content or the new one,
// never a half-written file.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

// Writes bytes to a temporary file in the same folder, flushes it to disk and renames it over
// path. A new file gets mode (before the file-creation mask). On failure the temporary file is
// removed, path is left as it was, and the error is the system's own text. Temporary files of
// this path left by processes that no longer run are removed first.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

}  // namespace ka
