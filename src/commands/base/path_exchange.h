#pragma once
// Swapping two paths in one step, so that a name never stands empty while it changes content.

#include <filesystem>
#include <string>
#include <system_error>

#include "commands/base/result.h"

namespace ka {

// Exchanges what a and b name, both of which must exist, in one atomic step on the same volume.
// False (with the reason) where the system or the file system cannot; nothing changed then.
bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);

struct SwapTexts {
  std::string move_aside;  // the failure's prefix when the old entry cannot move to the backup name
  std::string rename_in;   // the failure's prefix when the new entry cannot take the final name
};

// Puts the entry at `staging` under `final_path` and removes the old one. Over an existing entry,
// one exchange puts the new one in and the old one at the staging name, so a crash at any moment
// leaves a whole entry under the final name; the old one then goes by way of `backup`. Where the
// system cannot exchange, the old entry moves to `backup` first and the final name is briefly
// empty; on a failure it is put back. The staging entry never outlives a failure. All three names
// sit in one folder, which is flushed after each rename that matters.
Status swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& final_path,
                       const std::filesystem::path& backup, const SwapTexts& texts);

}  // namespace ka
