/*
 * Checks the store that keeps a refresh token as the plain bytes of one file in the app's folder
 * under HOME. Direct calls to save, load and clear show results and error texts; CLI runs show
 * what the commands print and their exit status. The commands treat failure differently: save and
 * clear end with status 1, while load logs a warning, prints null and ends with 0.
 */
#include "commands/shell/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/base/build_settings.h"
#include "support/files.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

class SessionStore : public test::TempHome {
 protected:
  std::filesystem::path folder() const {
    return home() / "Library" / "Application Support" / settings::app_identifier;
  }
  std::filesystem::path file() const { return folder() / "session"; }
};

// The mask keeps the nine permission bits and drops the file type, so the result compares directly
// with 0600. The struct starts zeroed, so a failed stat gives 0 and does not pass for that mode.
mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mode & 0777;
}

TEST_F(SessionStore, SaveStoresTheTokenBytesOwnerOnlyAndLoadReturnsThem) {
  auto saved = test::run_cli({"invoke", "save_session", R"({"refreshToken":"abc"})"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "null\n");
  // The file holds the three bytes alone; the quotes that load prints below come from its JSON
  // output.
  EXPECT_EQ(test::read_bytes(file()), "abc");
  EXPECT_EQ(permissions(file()), 0600u);

  auto loaded = test::run_cli({"invoke", "load_session"});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.out, "\"abc\"\n");
  EXPECT_EQ(loaded.err, "");
}

TEST_F(SessionStore, LoadTrimsUnicodeWhiteSpaceAndTreatsBlankAsNoSession) {
  // White space goes from both ends only, so "a b\n" gives "a b". C2 A0 is the no-break space and
  // E3 80 80 the ideographic space, both beyond ASCII. When nothing is left, the result is no
  // token, not an empty one.
  struct Case {
    std::string stored;
    std::optional<std::string> token;
  } cases[] = {
      {"tok\n", "tok"}, {"  tok  ", "tok"}, {"\t\r\ntok\xC2\xA0\xE3\x80\x80", "tok"},
      {"a b\n", "a b"}, {"", std::nullopt}, {" \n\t ", std::nullopt},
  };
  for (const auto& c : cases) {
    test::write_bytes(file(), c.stored);
    auto token = session_store::load();
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, c.token) << c.stored;
  }
}

TEST_F(SessionStore, SavingAnEmptyTokenLeavesAnEmptyFile) {
  ASSERT_TRUE(session_store::save("old").ok());
  ASSERT_TRUE(session_store::save("").ok());
  // The file stays, but load treats it like a blank one and reports no session.
  EXPECT_EQ(test::read_bytes(file()), "");
  auto token = session_store::load();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, std::nullopt);
}

TEST_F(SessionStore, SaveReplacesAnOlderFileWholeAndOwnerOnly) {
  // The old text is longer on purpose: writing over it without cutting it off would leave "newuch
  // longer old token".
  test::write_bytes(file(), "a much longer old token");
  // Starting from a wider mode shows that save does not simply keep the permissions it finds.
  chmod(file().c_str(), 0644);
  ASSERT_TRUE(session_store::save("new").ok());
  EXPECT_EQ(test::read_bytes(file()), "new");
  EXPECT_EQ(permissions(file()), 0600u);
  EXPECT_EQ(test::folder_entries(folder()), std::vector<std::string>{"session"});
}

TEST_F(SessionStore, NoFileLoadsAsNullWithoutAWarningAndClearSucceedsTwice) {
  auto loaded = test::run_cli({"invoke", "load_session"});
  EXPECT_EQ(loaded.out, "null\n");
  EXPECT_EQ(loaded.err, "");
  EXPECT_TRUE(std::filesystem::is_directory(folder()));

  // Clear now starts without the app folder. Both runs must succeed with no file to delete, and
  // the folder must exist again afterwards.
  std::filesystem::remove_all(home() / "Library");
  for (int i = 0; i < 2; ++i) {
    auto cleared = test::run_cli({"invoke", "clear_session"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, "null\n");
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
}

TEST_F(SessionStore, ClearDeletesTheFile) {
  ASSERT_TRUE(session_store::save("abc").ok());
  ASSERT_TRUE(session_store::clear().ok());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SessionStore, UnreadableFileIsAWarningAndStaysAsItIs) {
  // FF and FE never occur in UTF-8. The literal is split because a hex escape takes every hex
  // digit that follows, so the e of "en" would become part of \xFE.
  const std::string invalid =
      "tok\xFF\xFE"
      "en";
  test::write_bytes(file(), invalid);
  auto loaded = test::run_cli({"invoke", "load_session"});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.out, "null\n");
  EXPECT_NE(
      loaded.err.find("[app_lib::commands][WARN] could not read session: stream did not contain valid UTF-8"),
      std::string::npos)
      << loaded.err;
  EXPECT_EQ(test::read_bytes(file()), invalid);

  std::filesystem::remove(file());
  // A folder in the file's place is a read error, not a missing file. Called directly, load
  // returns the error that the command only logs.
  std::filesystem::create_directory(file());
  auto as_folder = session_store::load();
  ASSERT_FALSE(as_folder.ok());
  EXPECT_EQ(as_folder.error(), "could not read session: Is a directory");
}

TEST_F(SessionStore, FailuresNameTheStepAndNeverTheToken) {
  // The content keeps the folder from being replaced by a file, so save has to fail.
  std::filesystem::create_directories(file() / "occupied");
  auto saved = test::run_cli({"invoke", "save_session", R"({"refreshToken":"s3cret-token"})"});
  EXPECT_EQ(saved.status, 1);
  // Comparing the whole error output also shows that the token is not in it.
  EXPECT_EQ(saved.err, "error: could not save session: Is a directory\n");
  EXPECT_EQ(test::folder_entries(folder()), std::vector<std::string>{"session"});

  auto cleared = session_store::clear();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error(), "could not clear session: Is a directory");

  // With Library as a plain file, the folders below it cannot be created, so save fails before it
  // reaches the session file.
  std::filesystem::remove_all(home() / "Library");
  test::write_bytes(home() / "Library", "a file where a folder belongs");
  auto blocked = session_store::save("s3cret-token");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "could not create app folder: Not a directory");
}

TEST_F(SessionStore, HomeUnset) {
  for (std::string command : {"save_session", "clear_session"}) {
    auto run = test::run_cli({"invoke", command, R"({"refreshToken":"abc"})"}, "env -u HOME");
    EXPECT_EQ(run.status, 1) << command;
    // Without HOME the log file cannot open either; the log may say so first.
    EXPECT_TRUE(run.err.ends_with("error: HOME is not set\n")) << run.err << command;
  }
  // Load has no failing exit here: a missing HOME becomes a warning and null, just as an
  // unreadable file does.
  auto loaded = test::run_cli({"invoke", "load_session"}, "env -u HOME");
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.out, "null\n");
  EXPECT_NE(loaded.err.find("[app_lib::commands][WARN] HOME is not set"), std::string::npos) << loaded.err;
}

}  // namespace
}  // namespace ka
