#pragma once
// A self-update test bench: a temporary HOME, temporary folder and install location, manager
// bundles and stand-in disk images, an HTTP server offering them, tools on PATH, and the
// commands' log lines.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/base/build_settings.h"
#include "commands/base/log.h"
#include "commands/engine/verified_download.h"
#include "commands/selfupdate/manager_update_install.h"
#include "support/fake_tool.h"
#include "support/http_server.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka::test {

namespace fs = std::filesystem;

inline const fs::path tools_dir = fs::path(KA_SOURCE_DIR) / "tools";
inline const std::string bundle_name = "Kestrune Audio Download Manager.app";

inline void write_script(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

class SelfUpdateBench : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    MANAGER_UPDATE_RUNNING = false;
    log::init({.to_stdout = false, .to_stderr = false});
    old_path_ = getenv("PATH");
    fs::create_directories(temp());
    fs::create_directories(bin());
    http_.server().Get(R"(/m/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(files_mutex_);
      auto it = files_.find(request.matches[1]);
      if (it == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(it->second, "application/octet-stream");
    });
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    TempHome::TearDown();
  }

  fs::path temp() const { return home() / "tmp"; }
  fs::path bin() const { return home() / "bin"; }
  fs::path location() const { return home() / "Apps" / bundle_name; }
  fs::path update_dir() const { return temp() / "kestrune-manager" / "update"; }
  SelfUpdatePlaces places() const { return {location(), temp()}; }

  // Test tools first, then the stand-ins, then the system's.
  std::string tool_path() const { return bin().string() + ":" + tools_dir.string() + ":" + old_path_; }
  void use_tool_path() const { setenv("PATH", tool_path().c_str(), 1); }

  // A bundle whose program records, when started, whom it replaces in HOME/started-<marker>.
  fs::path make_bundle(const fs::path& parent, const std::string& name, const std::string& marker) const {
    fs::path app = parent / name;
    fs::create_directories(app / "Contents" / "Resources");
    std::ofstream(app / "Contents" / "Resources" / "marker.txt") << marker;
    std::ofstream(app / "Contents" / "Info.plist") << "<plist><dict>\n  <key>CFBundleExecutable</key>\n  "
                                                      "<string>kestrune-manager</string>\n</dict></plist>\n";
    write_script(app / "Contents" / "MacOS" / "kestrune-manager",
                 "#!/bin/sh\nprintf '%s' \"$KA_REPLACES_PID\" > " +
                     shell_quote((home() / ("started-" + marker)).string()) + ".tmp && mv " +
                     shell_quote((home() / ("started-" + marker)).string()) + ".tmp " +
                     shell_quote((home() / ("started-" + marker)).string()) + "\n");
    return app;
  }

  void install_old_manager() const { make_bundle(location().parent_path(), bundle_name, "old"); }

  static std::string marker_of(const fs::path& app) {
    return slurp((app / "Contents" / "Resources" / "marker.txt").string());
  }

  // Packs the named top-level items of a fresh folder into a stand-in image and serves it.
  std::string serve_image(const std::string& file, const std::vector<std::string>& apps,
                          const std::vector<std::string>& plain_files = {}) {
    fs::path volume = home() / ("volume-" + file);
    fs::create_directories(volume);
    std::vector<std::string> items;
    for (const auto& app : apps) {
      make_bundle(volume, app, app == bundle_name ? "new" : app);
      items.push_back(app);
    }
    for (const auto& plain : plain_files) {
      std::ofstream(volume / plain) << "not an app";
      items.push_back(plain);
    }
    std::string command = "cd " + shell_quote(volume.string()) + " && " +
                          shell_quote((tools_dir / "make-dmg").string()) + " " +
                          shell_quote((home() / file).string());
    for (const auto& item : items) command += " " + shell_quote(item);
    EXPECT_EQ(std::system(command.c_str()), 0);
    serve_bytes(file, slurp((home() / file).string()));
    return http_.url("/m/" + file);
  }

  std::string serve_bytes(const std::string& file, std::string bytes) {
    std::lock_guard lock(files_mutex_);
    files_[file] = std::move(bytes);
    return http_.url("/m/" + file);
  }
  std::string served(const std::string& file) {
    std::lock_guard lock(files_mutex_);
    return files_.at(file);
  }
  std::string sha_of(const std::string& file) { return hex_sha256(served(file)); }

  // "LEVEL message" of every record of the commands' target, in order.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(home() / "Library" / "Logs" / settings::app_identifier / log::file_name);
    const std::string target = "[app_lib::commands][";
    for (std::string line; std::getline(in, line);) {
      auto at = line.find(target);
      if (at == std::string::npos) continue;
      std::string rest = line.substr(at + target.size());
      auto close = rest.find("] ");
      lines.push_back(rest.substr(0, close) + " " + rest.substr(close + 2));
    }
    return lines;
  }

  // A folder of links to the system programs the stand-in tools use, and the stand-ins but one,
  // so a test can take a single tool away even when the system has one of that name.
  std::string path_without(const std::string& missing) const {
    fs::path sys = home() / "sys";
    fs::create_directories(sys);
    for (const char* program :
         {"sh",       "bash", "unzip", "zip",  "mkdir", "find",   "rm", "ls", "cat",      "date", "dirname",
          "basename", "sed",  "grep",  "head", "wc",    "setsid", "cp", "mv", "realpath", "env"}) {
      std::string found = run_shell_out(std::string("command -v ") + program);
      if (!found.empty() && !fs::exists(sys / program)) fs::create_symlink(found, sys / program);
    }
    for (const char* tool : {"hdiutil", "ditto", "open"}) {
      if (tool != missing && !fs::exists(sys / tool)) fs::create_symlink(tools_dir / tool, sys / tool);
    }
    return bin().string() + ":" + sys.string();
  }

  static std::string run_shell_out(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  HttpServer http_;

 private:
  std::string old_path_;
  std::mutex files_mutex_;
  std::map<std::string, std::string> files_;
};

// For files written by programs started without waiting: the generous limit only guards
// against a hang.
inline std::optional<std::string> wait_for_file(const fs::path& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return slurp(path.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

// Records the status the command asked the program to end with.
struct ExitRecorder {
  std::mutex mutex;
  std::vector<int> statuses;
  AppHandle handle() {
    return AppHandle{[this](int status) {
      std::lock_guard lock(mutex);
      statuses.push_back(status);
    }};
  }
};

}  // namespace ka::test
