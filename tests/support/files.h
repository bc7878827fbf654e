/*
 * Writes, reads and lists files for tests, and builds the manager's data folder path under a given
 * home.
 */
#pragma once
// Small file helpers for tests.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_cli.h"

namespace ka::test {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) { return slurp(path.string()); }

// Lists direct children only, by name without the folder. Iteration order is unspecified, hence
// the sort, and a missing folder throws.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::filesystem::path manager_data_folder(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / "KestruneAudio" / "Manager";
}

}  // namespace ka::test
