/*
 * Turns the release settings into a complete announcement with version, image, file name and
 * digest. Without a configured version it either returns none or, with the newer-manager switch
 * on, derives one from the current version. An image is built only when the settings name none,
 * and a missing digest is computed last, from the finished file.
 */
#include "manager_release.h"

#include <cstdio>

#include "catalogue.h"
#include "crypto.h"
#include "package_builder.h"
#include "seed.h"

namespace ka::service {
namespace {

// One minor version above the current one: 0.4.3 gives 0.5.0.
std::string next_minor(const std::string& current) {
  unsigned major = 0, minor = 0;
  // One number is enough, so "2" gives 2.1.0; a text that starts with none gives 99.0.0.
  if (std::sscanf(current.c_str(), "%u.%u", &major, &minor) < 1) return "99.0.0";
  return std::to_string(major) + "." + std::to_string(minor + 1) + ".0";
}

}  // namespace

Result<std::optional<ResolvedRelease>> resolve_manager_release(const ServiceSettings& settings) {
  ManagerRelease release = settings.manager_release;
  if (release.version.empty() && !settings.faults.newer_manager) return std::optional<ResolvedRelease>();
  if (release.version.empty()) release.version = next_minor(settings.current_manager_version);
  // Must come before the build, since the version becomes part of the image's path and contents.
  if (!valid_version_text(release.version))
    return fail("invalid manager release version: " + release.version);

  ResolvedRelease resolved;
  resolved.version = release.version;
  resolved.platform = platform_key(release.platform);
  resolved.release_notes = release.release_notes;
  if (release.image.empty()) {
    resolved.image = settings.data_dir / "manager" / ("KestruneAudioManager-" + release.version + ".dmg");
    auto built = build_manager_image(resolved.image, release.version);
    if (!built) return std::move(built).take_error();
    if (!resolved.release_notes) resolved.release_notes = "Faster start-up.\nFixes for the tray menu.";
  } else {
    resolved.image = release.image;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolved.image, ec))
      return fail("manager image not found: " + resolved.image.string());
  }
  resolved.filename = resolved.image.filename().string();
  // A digest from the settings is used as it stands, without reading the image.
  if (release.sha256) {
    resolved.sha256 = *release.sha256;
  } else {
    auto digest = sha256_file_hex(resolved.image);
    if (!digest) return std::move(digest).take_error();
    resolved.sha256 = *digest;
  }
  return std::optional<ResolvedRelease>(resolved);
}

}  // namespace ka::service
