#pragma once
// Folders under the shared temporary folder that the update path writes and then runs from.

#include <filesystem>

#include "commands/base/result.h"

namespace ka {

// Fails with a reason when the path is a symbolic link, not a folder, or owned by another
// user: a folder someone else controls could have its content swapped before it is used.
Status check_private_folder(const std::filesystem::path& folder);

}  // namespace ka
