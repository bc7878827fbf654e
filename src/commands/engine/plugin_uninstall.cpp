#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/engine/manifest.h"
#include "commands/engine/plugin_install.h"
#include "commands/engine/slug_guard.h"

namespace fs = std::filesystem;

namespace ka {
namespace {

constexpr std::string_view beta_suffix = "-beta";

// Installs only ever record bundles, so a whole tree is removed only when it is one: a damaged
// or hand-edited record naming a home or system folder must never empty it.
bool is_bundle_folder(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".vst3" || extension == ".component";
}

// Deletes one recorded path; a link is removed itself, never what it leads to. Returns the
// reason it could not, or nothing.
std::optional<std::string> remove_recorded(const fs::path& path) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(path, error);
  if (error) return error.message();
  if (fs::is_symlink(own) || !fs::is_directory(fs::status(path, error))) {
    fs::remove(path, error);
  } else {
    if (!is_bundle_folder(path)) return "not a plug-in bundle";
    fs::remove_all(path, error);
  }
  if (error) return error.message();
  return std::nullopt;
}

}  // namespace

Result<std::vector<std::string>> uninstall_plugin(const std::string& plugin_slug) {
  // Sync commands must not wait on a background install, so this refuses instead of queueing.
  // A beta product is installed under its slug without "-beta" (the page's work-folder name)
  // but recorded and uninstalled with it, so both names are held.
  auto lease = plugin_slug_guard().try_take(plugin_slug);
  if (!lease) return fail("plugin '" + plugin_slug + "' is being installed");
  const bool beta = plugin_slug.ends_with(beta_suffix) && plugin_slug.size() > beta_suffix.size();
  const std::optional<SlugGuard::Lease> package_lease =
      beta ? plugin_slug_guard().try_take(plugin_slug.substr(0, plugin_slug.size() - beta_suffix.size()))
           : std::nullopt;
  if (beta && !package_lease) return fail("plugin '" + plugin_slug + "' is being installed");

  auto manifest_lock = lock_manifest();
  if (!manifest_lock) return std::move(manifest_lock).take_error();
  auto records = read_manifest();
  if (!records) return std::move(records).take_error();
  auto record = std::find_if(records->begin(), records->end(),
                             [&](const InstalledPluginRecord& r) { return r.plugin_slug == plugin_slug; });
  if (record == records->end()) return fail("plugin '" + plugin_slug + "' is not in the installed manifest");

  std::vector<std::string> removed;
  std::string failures;
  for (const std::string& path : record->install_paths) {
    std::error_code error;
    if (!fs::exists(fs::status(path, error))) continue;  // gone, or a link to nowhere
    if (auto failed = remove_recorded(path)) {
      if (!failures.empty()) failures += "; ";
      failures += "could not remove " + path + ": " + *failed;
      continue;
    }
    removed.push_back(path);
  }
  if (!failures.empty()) return fail(failures);

  std::error_code ignored;
  if (fs::exists(fs::status(record->package_path, ignored))) fs::remove(record->package_path, ignored);

  std::erase_if(*records, [&](const InstalledPluginRecord& r) { return r.plugin_slug == plugin_slug; });
  if (auto written = write_manifest(*records); !written) return std::move(written).take_error();
  return removed;
}

}  // namespace ka
