#pragma once
// Start at login: an XDG autostart entry that runs the manager with "--background".

#include <filesystem>
#include <string>
#include <vector>

#include "commands/base/platform_profile.h"
#include "commands/dispatch/command.h"

namespace ka {

// $XDG_CONFIG_HOME/autostart (or Home/.config/autostart) / "<product name>.desktop" (macos), or
// "<application identifier>.desktop" (linux).
Result<std::filesystem::path> autostart_file(const PlatformProfile& profile = active_profile());

// The entry's text: the executable and its arguments quoted for the Exec key; on linux also
// Icon=<application identifier>, the installed icon's name.
Result<std::string> autostart_entry(const std::filesystem::path& executable,
                                    const std::vector<std::string>& args,
                                    const PlatformProfile& profile = active_profile());

Status enable_autostart();
Status disable_autostart();
bool autostart_enabled();

// "autostart.enable", "autostart.disable", "autostart.isEnabled" (rows in service_table.cpp).
Result<Json> autostart_enable_command(const CommandCall& call);
Result<Json> autostart_disable_command(const CommandCall& call);
Result<Json> autostart_is_enabled_command(const CommandCall& call);

}  // namespace ka
