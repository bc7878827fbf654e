#include "commands/engine/bundle_lock.h"

namespace ka {
namespace {

// Keyed by the path as given; the lock file also catches two spellings of one folder.
SlugGuard& destination_guard() {
  static SlugGuard guard;
  return guard;
}

}  // namespace

std::string lock_name(const std::string& bundle_name) { return "." + bundle_name + ".ka-install-lock"; }

Result<BundleLock> lock_bundle_destination(const std::filesystem::path& final_path) {
  auto lease = destination_guard().wait_for(final_path.lexically_normal().string());
  auto file = lock_file(final_path.parent_path() / lock_name(final_path.filename().string()), true);
  if (!file) return fail("failed to lock bundle destination: " + file.error());
  return BundleLock{std::move(lease), std::move(*file)};
}

}  // namespace ka
