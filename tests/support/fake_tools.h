#pragma once
// A folder of stand-in host tools put in front of PATH for the life of one test.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ka::test {

class FakeTools {
 public:
  explicit FakeTools(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const char* old = getenv("PATH");
    old_path_ = old ? old : "/usr/bin:/bin";
    setenv("PATH", (folder_.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeTools() { setenv("PATH", old_path_.c_str(), 1); }
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // Writes an executable shell script named `name`.
  void add(const std::string& name, const std::string& script_body) {
    const auto path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << script_body << "\n";
    ::chmod(path.c_str(), 0755);
  }
  const std::filesystem::path& folder() const { return folder_; }
  // PATH holding only the fake folder and the system folders.
  std::string path_value() const { return folder_.string() + ":/usr/bin:/bin"; }

 private:
  std::filesystem::path folder_;
  std::string old_path_;
};

}  // namespace ka::test
