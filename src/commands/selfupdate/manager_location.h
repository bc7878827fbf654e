#pragma once
// Where the manager is installed and where its self-update puts the new copy.

#include <filesystem>

namespace ka {

inline constexpr const char* standard_install_location = "/Applications/Kestrune Audio Download Manager.app";

// An application bundle's name ends in ".app", in any letter case.
bool has_app_extension(const std::filesystem::path& path);

}  // namespace ka
