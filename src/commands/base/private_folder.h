#pragma once
// Folders under the shared temporary folder that the manager writes and then reads back or runs
// from: another local user must not be able to plant or swap anything in them.

#include <filesystem>

#include "commands/base/result.h"

namespace ka {

// Fails with a reason when the path is a symbolic link, not a folder, or owned by another
// user: a folder someone else controls could have its content swapped before it is used.
Status check_private_folder(const std::filesystem::path& folder);

// Creates folder with mode 0700 when missing (its parent must exist) and checks it as above;
// it must also be closed to other users. One of ours that others could only read or search is
// narrowed to 0700; one that others could write into is refused, since anything may have been
// planted in it.
Status make_private_folder(const std::filesystem::path& folder);

}  // namespace ka
