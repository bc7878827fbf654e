/*
 * Starts the profile's opener as a detached process; the two path functions add their own words to
 * a start error, so success means the opener was launched, not that it could show the target.
 */
#include "commands/shell/host_tools.h"

#include "commands/base/platform_profile.h"

namespace ka {

Status open_with_desktop(const std::string& target) {
  const PlatformProfile& profile = active_profile();
  // The double dash ends option parsing, so a target that begins with "-" is taken as a name.
  if (profile.opener_takes_double_dash) return spawn_detached(profile.opener, {"--", target});
  return spawn_detached(profile.opener, {target});
}

Status show_in_folder(const std::string& path) {
  auto started = open_with_desktop(path);
  if (!started) return fail("failed to open folder: " + started.error());
  return {};
}

Status open_path_native(const std::string& path) {
  auto started = spawn_detached(active_profile().opener, {path});
  if (!started) return fail("failed to open installer: " + started.error());
  return {};
}

}  // namespace ka
