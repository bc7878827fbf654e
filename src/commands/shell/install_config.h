#pragma once
// The plug-in folders: the user's persisted choice ("config.json" in the manager data folder)
// and the rule that turns it into the folders in use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/base/platform_profile.h"
#include "commands/base/result.h"
#include "commands/dispatch/command.h"

namespace ka {

struct ManagerConfig {
  std::optional<std::string> custom_vst3_path;
  std::optional<std::string> custom_au_path;
};

// The stored choice; never fails: a missing, unreadable or malformed file gives both fields absent.
ManagerConfig read_config();

// Parses config.json text; nothing when it is not a JSON object with string-or-null values
// for the two keys (a key given twice included).
std::optional<ManagerConfig> parse_config(std::string_view text);

// The file's exact bytes: both keys in order, absent as null, two-space indent, no final line feed.
Result<std::string> serialize_config(const ManagerConfig& config);

// Replaces config.json whole. "HOME is not set", "failed to create manager data directory: ...",
// "failed to write config: ...".
Status write_config(const ManagerConfig& config);

struct InstallFolders {
  std::string vst3;
  std::string au;
};

// A custom folder where one is set (even an empty string), otherwise the profile's default under
// home (macos: Library/Audio/Plug-Ins/VST3 and .../Components; linux: .vst3). `au` stays empty
// on a profile without Audio Units, whatever config.json says.
InstallFolders apply_folder_rule(const ManagerConfig& config, const std::string& home,
                                 const PlatformProfile& profile = active_profile());

// The folders in use now, read afresh; fails with "HOME is not set".
Result<InstallFolders> install_folders_in_use();

// The commands' handlers (rows in command_table.cpp).
Result<Json> get_default_install_paths_command(const CommandCall& call);
Result<Json> set_custom_install_paths_command(const CommandCall& call);  // {"vst3Path", "auPath"}

}  // namespace ka
