/*
 * Finds the program's own folders from the running binary, not from the working directory.
 * put_tools_on_path reaches the tools through program_files and own_executable, and a failure on
 * that way leaves PATH as it was.
 */
#include "lib/app/own_executable.h"

#include <stdlib.h>

#include <system_error>

#include "commands/base/build_settings.h"
#include "commands/base/platform_profile.h"

namespace ka {

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  auto path = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return fail("cannot find the running executable: " + error.message());
  return path;
}

std::optional<std::filesystem::path> program_files(const std::string& name) {
  auto executable = own_executable();
  if (!executable) return std::nullopt;
  const std::filesystem::path bin = executable->parent_path();
  // The order decides: a folder beside the executable hides later ones. For /opt/k/bin the second
  // candidate is /opt/k/Resources/<name>.
  for (const auto& folder : {bin / name, bin.parent_path() / "Resources" / name,
                             (bin / settings::installed_data_from_bin / name).lexically_normal()}) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return std::nullopt;
}

std::string path_with_tools(const char* current_path, const std::filesystem::path& tools) {
  std::string rest = current_path != nullptr ? current_path : "/usr/local/bin:/usr/bin:/bin";
  std::string front = tools.string();
  // Keeps a repeated call from adding the folder twice; the colon stops "/a/tools" from matching
  // "/a/tools2:/bin".
  if (rest == front || rest.starts_with(front + ":")) return rest;
  // An empty PATH gets no trailing colon, since an empty entry means the current directory.
  return rest.empty() ? front : front + ":" + rest;
}

void put_tools_on_path() {
  // The stand-ins exist for the macOS tools only; on Linux PATH stays as found, so nothing the
  // desktop starts for the user inherits them.
  if (!active_profile().tools_on_path) return;
  auto tools = program_files("tools");
  if (!tools) return;
  setenv("PATH", path_with_tools(getenv("PATH"), *tools).c_str(), 1);
}

}  // namespace ka
