// An install over installed bundles, killed at each of its renames (before and after it): the
// final names always hold a whole bundle, old or new, and the next install clears what is left.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/base/json.h"
#include "commands/engine/verified_download.h"
#include "support/files.h"
#include "support/http_server.h"
#include "support/run_cli.h"
#include "support/test_home.h"
#include "support/zip_builder.h"

namespace ka {
namespace {

namespace fs = std::filesystem;

std::string package(const std::string& version) {
  std::vector<test::ZipEntry> entries;
  for (const char* bundle : {"Owl.vst3", "Owl.component"}) {
    for (int i = 0; i < 4; ++i) {
      entries.push_back({.name = std::string(bundle) + "/Contents/Resources/part" + std::to_string(i),
                         .data = version + " part " + std::to_string(i)});
    }
  }
  return test::build_zip(entries);
}

class InstallCrash : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    fs::create_directories(home() / "tmp");
    for (const char* version : {"1", "2"}) {
      std::string bytes = package(version);
      sha_[version] = hex_sha256(bytes);
      http_.server().Get(std::string("/owl-") + version + ".zip",
                         [bytes](const httplib::Request&, httplib::Response& res) {
                           res.set_content(bytes, "application/zip");
                         });
    }
  }

  test::CliRun install(const std::string& version, const std::string& crash = "") {
    Json args = {{"url", http_.url("/owl-" + version + ".zip")},
                 {"expectedSha256", sha_[version]},
                 {"filename", "owl-" + version + ".zip"},
                 {"pluginSlug", "owl"},
                 {"onProgress", {{"__channel", 1}}}};
    std::string env = "HOME=" + test::shell_quote(home().string()) +
                      " TMPDIR=" + test::shell_quote((home() / "tmp").string()) + " PATH=/usr/bin:/bin";
    if (!crash.empty())
      env += " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + test::shell_quote(KA_CRASH_LIB) + " " +
             crash;
    return test::run_cli({"invoke", "download_and_install_plugin", args.dump()}, env);
  }

  // "1" or "2" when the bundle under its final name is whole, else what is wrong.
  std::string bundle_version(const fs::path& bundle) {
    std::string first = test::read_bytes(bundle / "Contents/Resources/part0");
    if (first.empty()) return "missing";
    std::string version = first.substr(0, 1);
    for (int i = 1; i < 4; ++i) {
      if (test::read_bytes(bundle / "Contents/Resources" / ("part" + std::to_string(i))) !=
          version + " part " + std::to_string(i))
        return "mixed";
    }
    return version;
  }

  fs::path vst3() const { return home() / "Library/Audio/Plug-Ins/VST3/Owl.vst3"; }
  fs::path au() const { return home() / "Library/Audio/Plug-Ins/Components/Owl.component"; }

  test::HttpServer http_;
  std::map<std::string, std::string> sha_;
};

TEST_F(InstallCrash, EveryRenameLeavesAWholeBundleUnderTheFinalName) {
  ASSERT_EQ(install("1").status, 0);
  std::string current = "1";
  int kills = 0;
  for (const char* when : {"KA_CRASH_AT_RENAME", "KA_CRASH_AFTER_RENAME"}) {
    for (int n = 1; n <= 12; ++n) {
      const std::string target = current == "1" ? "2" : "1";
      auto run = install(target, std::string(when) + "=" + std::to_string(n));
      const std::string point = std::string(when) + "=" + std::to_string(n);
      for (const auto& bundle : {vst3(), au()}) {
        std::string found = bundle_version(bundle);
        EXPECT_TRUE(found == "1" || found == "2") << point << ": " << bundle << " is " << found;
      }
      // The next install clears whatever the kill left behind.
      auto next = install(target);
      ASSERT_EQ(next.status, 0) << point << ": " << next.err;
      EXPECT_EQ(bundle_version(vst3()), target);
      EXPECT_EQ(bundle_version(au()), target);
      EXPECT_EQ(test::folder_entries(vst3().parent_path()), std::vector<std::string>{"Owl.vst3"}) << point;
      EXPECT_EQ(test::folder_entries(au().parent_path()), std::vector<std::string>{"Owl.component"}) << point;
      current = target;
      // The shell reports a killed child as 128 + 9. Past the last rename the install ran to its end.
      if (run.status != 137 && run.status != -1) break;
      ++kills;
    }
  }
  EXPECT_GE(kills, 4);  // at least the two bundles' changes, before and after
}

}  // namespace
}  // namespace ka
