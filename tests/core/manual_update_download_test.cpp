#include <gtest/gtest.h>

#include "manager_update_install.h"
#include "self_update_fixture.h"

namespace ka {
namespace {

namespace fs = std::filesystem;

class DownloadAndOpen : public test::SelfUpdateBench {
 protected:
  void SetUp() override {
    SelfUpdateBench::SetUp();
    use_tool_path();
    test::write_fake_tool(bin(), "open");
  }
  // With an empty sha no digest is compared, and with an empty filename the last part of the URL
  // names the file.
  Result<std::string> download(const std::string& url, const std::string& sha,
                               const std::string& filename = "") {
    return download_and_open_manager_update({url, sha, filename, [](const Json&) {}}, places());
  }
};

TEST_F(DownloadAndOpen, SavesTheImageAndOpensIt) {
  const std::string url = serve_bytes("KA-0.5.0.dmg", "image bytes");
  std::string upper = hex_sha256("image bytes");
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  const std::string expected_path = (update_dir() / "KA-0.5.0.dmg").string();

  // The second round saves over the first image and shows that the digest may be in upper case.
  for (const std::string& sha : {std::string(), upper}) {
    fs::remove(bin() / "open.args");
    auto saved = download(url, sha);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, expected_path);
    EXPECT_EQ(test::slurp(expected_path), "image bytes");
    EXPECT_EQ(test::wait_for_args(bin(), "open"), expected_path + "\n");
  }
  EXPECT_FALSE(MANAGER_UPDATE_RUNNING);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(DownloadAndOpen, KeepsEarlierImagesAndOverwritesOneOfTheSameName) {
  fs::create_directories(update_dir());
  std::ofstream(update_dir() / "older.dmg") << "older";
  ASSERT_TRUE(download(serve_bytes("a.dmg", "first"), "", "Manager.dmg").ok());
  // The given filename wins over the names in the URLs, so both downloads land on Manager.dmg.
  ASSERT_TRUE(download(serve_bytes("b.dmg", "second"), "", "Manager.dmg").ok());
  EXPECT_EQ(test::slurp((update_dir() / "Manager.dmg").string()), "second");
  EXPECT_EQ(test::slurp((update_dir() / "older.dmg").string()), "older");
  // The result is not checked; the wait lets a started open write its record before the fixture is
  // taken down.
  test::wait_for_args(bin(), "open");
}

TEST_F(DownloadAndOpen, FailuresNameTheirStep) {
  const std::string url = serve_bytes("a.dmg", "bytes");
  EXPECT_EQ(download(url, "00").error(), "update integrity check failed (SHA-256 mismatch)");
  // An image with the wrong digest must not remain under its final name.
  EXPECT_FALSE(fs::exists(update_dir() / "a.dmg"));
  EXPECT_EQ(download(http_.url("/m/none.dmg"), "").error(), "update download returned status 404 Not Found");

  setenv("PATH", (home() / "empty").c_str(), 1);
  EXPECT_EQ(download(url, "").error(), "failed to open installer: No such file or directory");
  // The image is saved before open is started, so a missing tool fails the call but leaves the
  // file.
  EXPECT_EQ(test::slurp((update_dir() / "a.dmg").string()), "bytes");

  // A work folder that is not a folder.
  fs::remove_all(temp() / "kestrune-manager");
  std::ofstream(temp() / "kestrune-manager") << "in the way";
  // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
  // system's text open.
  EXPECT_EQ(download(url, "").error().rfind("failed to create update directory: ", 0), 0u);
}

}  // namespace
}  // namespace ka
