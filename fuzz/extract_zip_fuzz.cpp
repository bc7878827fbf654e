// Feeds arbitrary archives to extract_zip and fails when anything is written outside the
// extraction folder, at any depth, or a link appears inside it.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/engine/zip_extract.h"

namespace fs = std::filesystem;

namespace {

constexpr int chain_depth = 12;

// <root>/l0/.../l11/extracted: a "../" chain up to that depth that gets through lands inside
// root, where the walk below sees it.
const fs::path& root() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "ka-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return fs::path(pattern);
  }();
  return path;
}

std::vector<fs::path> chain() {
  std::vector<fs::path> levels;
  fs::path level = root();
  for (int i = 0; i < chain_depth; ++i) levels.push_back(level /= "l" + std::to_string(i));
  return levels;
}

void check(bool ok, const char* what, const fs::path& path) {
  if (ok) return;
  std::fprintf(stderr, "escape: %s: %s\n", what, path.c_str());
  abort();
}

// Folders an absolute name, or a ".." deeper than the chain, would most likely reach.
std::vector<fs::path> watched_folders() {
  std::vector<fs::path> folders = {"/", "/tmp", fs::current_path(), root().parent_path()};
  if (const char* home = getenv("HOME")) folders.push_back(home);
  return folders;
}

std::set<fs::path> entries_of(const std::vector<fs::path>& folders) {
  std::set<fs::path> entries;
  std::error_code ignored;
  for (const auto& folder : folders) {
    for (auto it = fs::directory_iterator(folder, ignored); it != fs::directory_iterator();
         it.increment(ignored))
      entries.insert(it->path());
  }
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::vector<fs::path> levels = chain();
  static const std::vector<fs::path> watched = watched_folders();
  const fs::path destination = levels.back() / "extracted";
  std::error_code ignored;
  fs::remove_all(levels.front(), ignored);
  fs::create_directories(levels.back());
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::set<fs::path> before = entries_of(watched);

  (void)ka::extract_zip(input, destination);

  // Inside root: nothing but the chain and what lies under the extraction folder.
  const std::set<fs::path> allowed(levels.begin(), levels.end());
  for (auto it = fs::recursive_directory_iterator(root(), ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    const fs::path& path = it->path();
    if (path == destination || allowed.contains(path)) continue;
    const auto [end, at] = std::mismatch(destination.begin(), destination.end(), path.begin(), path.end());
    check(end == destination.end(), "unexpected entry", path);
    check(!it->is_symlink(), "link written", path);
  }
  // Outside it: a new entry whose name comes from the archive was written by the extraction
  // (other processes may add entries of their own meanwhile).
  for (const auto& entry : entries_of(watched)) {
    if (before.contains(entry)) continue;
    const std::string name = entry.filename().string();
    check(name.empty() || input.find(name) == std::string_view::npos, "written outside", entry);
  }
  return 0;
}
