#pragma once
// Asks the maker's web service whether a newer manager has been published.

#include <chrono>
#include <optional>
#include <string>

#include "commands/base/json.h"
#include "commands/base/result.h"

namespace ka {

struct ManagerUpdateInfo {
  std::string version;
  std::string download_url;
  std::string sha256;  // empty when the service gave none
  std::string filename;
  std::optional<std::string> release_notes;
  bool can_auto_install = false;  // exactly when sha256 is non-empty
};

Json to_json(const ManagerUpdateInfo& info);

struct UpdateCheckSettings {
  std::string running_version;
  std::string download_page_url;  // downloadUrl when the older endpoint names none
  std::chrono::seconds timeout{30};
};

// The product's own settings: version "0.4.3", the built-in download page, 30 s per request.
UpdateCheckSettings default_update_check_settings();

// The current release endpoint first, the older version endpoint only when that gives no usable
// answer. Nothing newer gives an empty optional; only the older endpoint can fail the check.
Result<std::optional<ManagerUpdateInfo>> check_manager_update(const std::string& api_base,
                                                              const std::string& platform,
                                                              const UpdateCheckSettings& settings);

}  // namespace ka
