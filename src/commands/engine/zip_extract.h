#pragma once
// Unpacks a zip package held in memory into one folder, never writing outside it.

#include <filesystem>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

// Restores contents and folders only: no permission bits, times, attributes or links. Entries
// whose names would lead out of `destination` are skipped. Only stored and deflated entries
// can be read. Files are written by a pool of threads (folders first, in order); of several
// failures the first in archive order is returned, and the entries before it stay on disk.
// Refused before writing when the declared sizes do not fit the free space; an entry that
// holds more than its declared size fails at that size.
Status extract_zip(std::string_view archive, const std::filesystem::path& destination);

// The enclosure rule: no NUL, not absolute, and no ".." that climbs above the start.
bool entry_name_stays_inside(std::string_view name);

}  // namespace ka
