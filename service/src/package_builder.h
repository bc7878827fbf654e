#pragma once
// Writes plug-in packages: real zip files holding real bundle folder trees, the way a maker's
// build server would ship them.

#include <cstdint>
#include <filesystem>
#include <string>

#include "commands/base/result.h"

namespace ka::service {

struct PackageSpec {
  std::string bundle_name;  // "Tape Echo" gives Tape Echo.vst3 and Tape Echo.component
  std::string slug;
  std::string version;
  std::string platform;  // platform key; macOS ones get an Audio Unit bundle too, Linux ones the
                         // Linux bundle layout (Contents/x86_64-linux/NAME.so)
  size_t payload_bytes = 192 * 1024;
};

struct BuiltPackage {
  std::string sha256;
  int64_t size = 0;
};

// Writes the zip next to its final name and renames it into place.
Result<BuiltPackage> build_package(const std::filesystem::path& file, const PackageSpec& spec);

// A manager disk image: a zip named .dmg that holds "<product name>.app".
Result<BuiltPackage> build_manager_image(const std::filesystem::path& file, const std::string& version);

}  // namespace ka::service
