#pragma once
// Where the manager keeps its files. Home is always the environment variable HOME.

#include <filesystem>

#include "commands/base/result.h"

namespace ka {

// HOME, or "HOME is not set".
Result<std::filesystem::path> home_dir();

// Home/Library/Application Support/KestruneAudio/Manager, created with missing parents.
Result<std::filesystem::path> manager_data_dir();

// Home/Library/Logs/<application identifier>; not created here.
Result<std::filesystem::path> log_dir();

// Home/Library/Application Support/<application identifier>; not created here.
Result<std::filesystem::path> app_support_dir();

// The system's temporary folder joined with "kestrune-manager"; not created here.
std::filesystem::path work_root();

}  // namespace ka
