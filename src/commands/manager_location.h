#pragma once
// Where the manager is installed and where its self-update puts the new copy.

namespace ka {
inline constexpr const char* standard_install_location = "/Applications/Kestrune Audio Download Manager.app";
}
