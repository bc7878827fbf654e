// Feeds arbitrary archives to extract_zip and fails when anything is written outside the
// extraction folder or a link appears inside it.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/engine/zip_extract.h"

namespace fs = std::filesystem;

namespace {

// <root>/a/b/c/extracted: a "../" that gets through lands inside root, where it is seen.
const fs::path& root() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "ka-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    return fs::path(pattern);
  }();
  return path;
}

void check(bool ok, const char* what, const fs::path& path) {
  if (ok) return;
  std::fprintf(stderr, "escape: %s: %s\n", what, path.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const fs::path chain = root() / "a" / "b" / "c";
  const fs::path destination = chain / "extracted";
  std::error_code ignored;
  fs::remove_all(root() / "a", ignored);
  fs::create_directories(chain);

  (void)ka::extract_zip(std::string_view(reinterpret_cast<const char*>(data), size), destination);

  for (const fs::path& level : {root(), root() / "a", root() / "a" / "b", chain}) {
    for (const auto& entry : fs::directory_iterator(level)) {
      const fs::path expected = level == chain ? destination
                                               : level / (level == root()         ? "a"
                                                          : level == root() / "a" ? "b"
                                                                                  : "c");
      check(entry.path() == expected, "unexpected entry", entry.path());
    }
  }
  for (auto it = fs::recursive_directory_iterator(destination, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    check(!it->is_symlink(), "link written", it->path());
  }
  return 0;
}
