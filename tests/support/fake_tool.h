#pragma once
// A stand-in host tool for tests: a shell script that records its arguments, one per line,
// in "<name>.args" beside itself (written whole, then renamed into place).

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/run_cli.h"

namespace ka::test {

inline void write_fake_tool(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  auto script = folder / name;
  std::ofstream(script) << "#!/bin/sh\n"
                        << "out=\"$(dirname \"$0\")/" << name << ".args\"\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                        << "mv \"$out.tmp\" \"$out\"\n";
  chmod(script.c_str(), 0755);
}

inline std::optional<std::string> recorded_args(const std::filesystem::path& folder,
                                                const std::string& name) {
  auto file = folder / (name + ".args");
  if (!std::filesystem::exists(file)) return std::nullopt;
  return slurp(file.string());
}

// For tools started without waiting: the generous limit only guards against a hang.
inline std::optional<std::string> wait_for_args(const std::filesystem::path& folder,
                                                const std::string& name) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto args = recorded_args(folder, name)) return args;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace ka::test
