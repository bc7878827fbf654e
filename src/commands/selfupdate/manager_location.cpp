/*
 * Recognises an application bundle by its path's extension alone, ignoring ASCII letter case.
 */
#include "commands/selfupdate/manager_location.h"

#include <string>

namespace ka {

bool has_app_extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The size counts the dot. A file named just ".app" has no extension and is refused.
  if (extension.size() != 4) return false;
  for (std::size_t i = 1; i < 4; ++i) {
    char c = extension[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "app"[i - 1]) return false;
  }
  return true;
}

}  // namespace ka
