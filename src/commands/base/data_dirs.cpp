#include "commands/base/data_dirs.h"

#include <cstdlib>
#include <system_error>

#include "commands/base/build_settings.h"

namespace ka {

Result<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return fail("HOME is not set");
  return std::filesystem::path(home);
}

Result<std::filesystem::path> manager_data_dir() {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  auto dir = *home / "Library" / "Application Support" / "KestruneAudio" / "Manager";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("failed to create manager data directory: " + error.message());
  return dir;
}

Result<std::filesystem::path> log_dir() {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return *home / "Library" / "Logs" / settings::app_identifier;
}

Result<std::filesystem::path> app_support_dir() {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  return *home / "Library" / "Application Support" / settings::app_identifier;
}

std::filesystem::path work_root() {
  std::error_code error;
  auto temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  return temp / "kestrune-manager";
}

}  // namespace ka
