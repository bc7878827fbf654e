#pragma once
// Where the manager keeps its files, by the active platform profile. Home is always the
// environment variable HOME.

#include <filesystem>
#include <functional>

#include "commands/base/platform_profile.h"
#include "commands/base/result.h"

namespace ka {

// Looks up an environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

// HOME, or "HOME is not set" (also when it is not valid UTF-8).
Result<std::filesystem::path> home_dir();

// The folder a rule names: the XDG variable's value when it is an absolute path (relative
// values are ignored, as the XDG rules say, and so are values that are not UTF-8), otherwise HOME joined with
// the rule's base; then the rule's leaf. Fails with "HOME is not set" only when HOME is needed.
Result<std::filesystem::path> profile_folder(const FolderRule& rule, const EnvLookup& env);

// installed.json's folder (macos: Home/Library/Application Support/KestruneAudio/Manager;
// linux: $XDG_DATA_HOME/KestruneAudio/Manager), created with missing parents.
Result<std::filesystem::path> manager_data_dir();

// config.json's folder (macos: the data folder; linux: $XDG_CONFIG_HOME/KestruneAudio/Manager),
// created with missing parents.
Result<std::filesystem::path> manager_config_dir();

// The log folder (macos: Home/Library/Logs/<application identifier>;
// linux: $XDG_STATE_HOME/KestruneAudio/Manager); not created here.
Result<std::filesystem::path> log_dir();

// The session's folder (macos: Home/Library/Application Support/<application identifier>;
// linux: $XDG_DATA_HOME/<application identifier>); not created here.
Result<std::filesystem::path> app_support_dir();

// The system's temporary folder: TMPDIR when set and not empty (it need not exist), otherwise
// /tmp. "TMPDIR is not valid UTF-8 text" otherwise.
Result<std::filesystem::path> temp_root();

// temp_root() joined with "kestrune-manager"; not created here.
Result<std::filesystem::path> work_root();

}  // namespace ka
