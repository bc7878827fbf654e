#pragma once
// The newer manager the service announces, if any, with its disk image and digest.

#include <filesystem>
#include <optional>
#include <string>

#include "commands/base/result.h"
#include "service_settings.h"

namespace ka::service {

struct ResolvedRelease {
  std::string version;
  std::string platform;  // platform key
  std::filesystem::path image;
  std::string filename;
  std::string sha256;
  std::optional<std::string> release_notes;
};

// From the release settings, or from the newer-manager switch (which builds an image in the
// data folder when none is given). None when the manager is current.
Result<std::optional<ResolvedRelease>> resolve_manager_release(const ServiceSettings& settings);

}  // namespace ka::service
