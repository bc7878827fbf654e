#pragma once
// Unpacks a zip package held in memory into one folder, never writing outside it.

#include <filesystem>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

// Restores contents and folders only: no permission bits, times, attributes or links. Entries
// whose names would lead out of `destination` are skipped. Only stored and deflated entries
// can be read. On failure the entries written so far stay on disk.
Status extract_zip(std::string_view archive, const std::filesystem::path& destination);

// The enclosure rule: no NUL, not absolute, and no ".." that climbs above the start.
bool entry_name_stays_inside(std::string_view name);

}  // namespace ka
