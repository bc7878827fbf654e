// The real kestrune-cli installs a seeded package from the stand-in service.

#include "service_fixture.h"
#include "support/run_cli.h"

namespace ka::test {
namespace {

// Uses separate temporary folders for home and scratch files, so an install never touches the
// plug-in folders of the person running the tests.
class ServiceInstall : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    home_ = make_temp_dir("ka-install-home");
    tmp_ = make_temp_dir("ka-install-tmp");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    std::filesystem::remove_all(tmp_, ec);
    ServiceTest::TearDown();
  }

  // Passes the URL and digest of the grant on unchanged, so the command line tool does its own
  // download and its own check.
  CliRun install(const Json& grant) {
    Json args{{"url", grant["url"]},
              {"expectedSha256", grant["sha256"]},
              {"filename", "tape-echo-" + grant["version"].get<std::string>() + "-macos-arm64.zip"},
              {"pluginSlug", "tape-echo"},
              {"onProgress", nullptr}};
    // HOME decides where the plug-ins land. The project's tools folder comes first in PATH, so its
    // programs are found before the system's of the same name.
    std::string env = "HOME=" + shell_quote(home_.string()) + " TMPDIR=" + shell_quote(tmp_.string()) +
                      " PATH=" + shell_quote(std::string(KA_SOURCE_DIR) + "/tools:" + getenv("PATH"));
    return run_cli({"invoke", "download_and_install_plugin", args.dump()}, env);
  }

  Json tape_echo_grant() {
    return json_of(
        post("/api/downloads/request",
             Json{{"productId", "prod-tape-echo"}, {"platform", "macos-arm64"}, {"betaOnly", false}},
             access_token()));
  }

  std::filesystem::path home_, tmp_;
};

TEST_F(ServiceInstall, CliInstallsTheGrantedPackage) {
  start();
  auto run = install(tape_echo_grant());
  ASSERT_EQ(run.status, 0) << run.err;
  Json result = Json::parse(run.out);
  auto plugins = home_ / "Library/Audio/Plug-Ins";
  // The order in the array counts: the VST3 path comes first, then the component.
  EXPECT_EQ(result["installed_paths"], Json::array({(plugins / "VST3/Tape Echo.vst3").string(),
                                                    (plugins / "Components/Tape Echo.component").string()}));
  EXPECT_TRUE(std::filesystem::exists(plugins / "VST3/Tape Echo.vst3/Contents/Info.plist"));
  EXPECT_TRUE(std::filesystem::exists(plugins / "Components/Tape Echo.component/Contents/MacOS/Tape Echo"));
}

TEST_F(ServiceInstall, AWrongDigestInstallsNothing) {
  // The star applies the fault without naming a product. The grant still succeeds, so the failure
  // must come from the tool comparing digests.
  settings_.faults.wrong_digest = "*";
  start();
  auto run = install(tape_echo_grant());
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("error: "), std::string::npos) << run.err;
  // A non-zero exit isn't enough. The bundle must also be absent from the plug-in folder.
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library/Audio/Plug-Ins/VST3/Tape Echo.vst3"));
}

}  // namespace
}  // namespace ka::test
