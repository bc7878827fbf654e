#pragma once
// Reading a whole file, with the system's own error text.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/base/result.h"

namespace ka {

// The file's bytes, or nothing when it does not exist.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

}  // namespace ka
