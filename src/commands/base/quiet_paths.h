#pragma once
// File-system steps whose failure the caller does not act on: cleaning up, sizing for a log
// line, probing whether a name is taken.

#include <cstdint>
#include <filesystem>

namespace ka {

// Removes the path and everything below it; a failure is ignored.
void remove_quietly(const std::filesystem::path& path);

// The file's size, or 0 when it cannot be read.
std::uintmax_t size_or_zero(const std::filesystem::path& path);

// Whether anything (also a dangling link) stands at the path; a link is not followed.
bool exists_no_follow(const std::filesystem::path& path);

// Makes a folder's entries (and so a rename into it) last across a power loss; a folder that
// cannot be synced changes nothing.
void flush_folder(const std::filesystem::path& folder);

}  // namespace ka
