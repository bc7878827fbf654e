#pragma once
// Finding plug-in bundles in an unpacked package and putting each into its folder atomically:
// staged under a hidden name, cleaned of the quarantine attribute, then renamed into place
// with the previous bundle kept aside until the new one stands.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/base/result.h"

namespace ka {

// Appends every folder under `folder` whose name ends with `suffix` (byte for byte). Found
// bundles are not searched further; folders named "__..." are skipped; files never count.
Status find_plugin_bundles(const std::filesystem::path& folder, const std::string& suffix,
                           std::vector<std::filesystem::path>& found);

// Installs bundle into target_folder and returns the final path. The staging copy is flushed
// to the device before the rename that makes it final, and goes whenever the install fails.
// Installs into one final path take turns (bundle_lock.h); each stages under names of its own.
Result<std::string> install_bundle_atomic(const std::filesystem::path& bundle,
                                          const std::filesystem::path& target_folder);

// Copies a folder tree; files keep their content, permission bits and extended attributes.
// Folders are made first, in listing order, then the files are copied by a pool of threads;
// of several failures the first in listing order is returned.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& destination);

// Installs every VST3 bundle, then every Audio Unit bundle found under extracted into the
// folders in use, and returns their final paths in that order.
Result<std::vector<std::string>> install_macos_plugins(const std::filesystem::path& extracted);

// The hidden names next to the final bundle. An install's own names carry its tag ("-PID-N"),
// so two installs never share them; without a tag, the names earlier versions used.
std::string staging_name(const std::string& bundle_name, const std::string& tag = "");
std::string backup_name(const std::string& bundle_name, const std::string& tag = "");

// True for a staging or backup name of bundle_name, tagged or not: what an interrupted install
// leaves behind, cleared by the next install into the same folder.
bool is_leftover_name(std::string_view entry, const std::string& bundle_name);

}  // namespace ka
