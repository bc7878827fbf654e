#pragma once
// One install at a time per final bundle path. Two products may ship a bundle of the same name,
// so installs of different slugs can meet on one destination: threads of this process take
// turns on the path, other processes on an exclusive lock of the hidden file
// ".<name>.ka-install-lock" beside the bundle, which goes again when the install is done.

#include <filesystem>
#include <string>

#include "commands/base/file_lock.h"
#include "commands/base/result.h"
#include "commands/engine/slug_guard.h"

namespace ka {

struct BundleLock {
  SlugGuard::Lease in_process;
  FileLock across_processes;
};

// Blocks until this caller alone installs into final_path (target folder / bundle name).
// "failed to lock bundle destination: " and the system's text when the lock file cannot be made.
Result<BundleLock> lock_bundle_destination(const std::filesystem::path& final_path);

// ".<name>.ka-install-lock"
std::string lock_name(const std::string& bundle_name);

}  // namespace ka
