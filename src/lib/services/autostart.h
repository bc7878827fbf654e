#pragma once
// Start at login: an XDG autostart entry that runs the manager with "--background".

#include <filesystem>
#include <string>
#include <vector>

#include "commands/dispatch/command.h"

namespace ka {

// $XDG_CONFIG_HOME/autostart (or Home/.config/autostart) / "<product name>.desktop".
Result<std::filesystem::path> autostart_file();

// The entry's text: the executable and its arguments quoted for the Exec key.
Result<std::string> autostart_entry(const std::filesystem::path& executable,
                                    const std::vector<std::string>& args);

Status enable_autostart();
Status disable_autostart();
bool autostart_enabled();

// "autostart.enable", "autostart.disable", "autostart.isEnabled".
void add_autostart_services(std::vector<Command>& services);

}  // namespace ka
