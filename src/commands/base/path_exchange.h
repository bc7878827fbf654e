#pragma once
// Swapping two paths in one step, so that a name never stands empty while it changes content.

#include <filesystem>
#include <system_error>

namespace ka {

// Exchanges what a and b name, both of which must exist, in one atomic step on the same volume.
// False (with the reason) where the system or the file system cannot; nothing changed then.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);

}  // namespace ka
