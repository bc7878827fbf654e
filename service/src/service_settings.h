#pragma once
// Everything the service can be told: from a JSON settings file, then the command line.
// Fault switches exist only here, never in a request, so no client can turn them on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/base/result.h"

namespace ka::service {

struct RouteFailure {
  std::string path;  // exact request path, or a prefix when it ends in "*"
  int status = 500;
};

enum class TokenExpiry { normal, login, all };  // which access tokens are born expired

struct Faults {
  int delay_ms = 0;
  std::vector<RouteFailure> fail_routes;
  std::optional<uint64_t> cut_download_after;  // bytes sent before the connection drops
  std::optional<std::string> wrong_digest;     // "*" for every grant, else one slug
  TokenExpiry expire_tokens = TokenExpiry::normal;
  bool newer_manager = false;  // publish a newer manager even without release settings
};

struct ManagerRelease {
  std::string version;          // empty: no release, the manager is current
  std::filesystem::path image;  // disk image served for download
  std::optional<std::string> release_notes;
  std::optional<std::string> sha256;  // overrides the digest computed from the image
  std::string platform = "macos-arm64";
};

struct ServiceSettings {
  int port = 0;
  std::string host = "127.0.0.1";
  std::filesystem::path data_dir;
  std::string public_base_url;  // where grants point; empty: http://127.0.0.1:<port>
  std::string demo_email = "demo@kestrune.audio";
  std::string demo_password = "kestrune-demo";
  int access_token_minutes = 15;
  int refresh_token_days = 30;
  int grant_minutes = 60;
  int login_attempts = 10;  // failed sign-ins per account e-mail and window
  int login_window_seconds = 300;
  int request_deadline_seconds = 10;      // to read a request's head and body, from its first byte
  std::vector<std::string> cors_origins;  // besides app://main and http://127.0.0.1:*
  bool chunked_downloads = false;
  std::string current_manager_version;  // what the older endpoint reports with no release
  ManagerRelease manager_release;
  Faults faults;
  bool quiet = false;  // no request log lines
};

ServiceSettings default_settings();

// Reads the JSON settings file over the given settings; unknown keys are refused so that a
// misspelt fault switch does not silently do nothing.
Status apply_settings_file(ServiceSettings& settings, const std::filesystem::path& file);

// The server's options (everything but the admin command words).
struct CommandLine {
  std::vector<std::string> words;  // positional arguments: an admin command and its operands
  std::optional<std::filesystem::path> settings_file;
};
Result<CommandLine> parse_command_line(ServiceSettings& settings, const std::vector<std::string>& args);

std::string base_url(const ServiceSettings& settings);
std::string usage_text();

}  // namespace ka::service
