/*
 * Checks that write_file_atomic replaces a file completely and leaves nothing extra in the folder,
 * whether it succeeds or fails.
 */
#include "commands/base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/files.h"
#include "support/test_home.h"

namespace ka {
namespace {

using AtomicFile = test::TempHome;

TEST_F(AtomicFile, ReplacesTheWholeFileWithTheRequestedModeUnderTheMask) {
  auto file = home() / "data.json";
  test::write_bytes(file, "old content that is longer");
  // A fixed mask makes the expected mode independent of the environment: 0666 without the 022 bits
  // is 0644.
  mode_t old_mask = umask(022);
  ASSERT_TRUE(write_file_atomic(file, "new").ok());
  umask(old_mask);
  EXPECT_EQ(test::read_bytes(file), "new");
  struct stat status {};
  stat(file.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  // A leftover temporary file would appear as a second entry here.
  EXPECT_EQ(test::folder_entries(home()), std::vector<std::string>{"data.json"});
}

TEST_F(AtomicFile, FailureLeavesNoTemporaryFileBehind) {
  auto missing = write_file_atomic(home() / "no-folder" / "x", "bytes");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A folder already stands at the target path, so the write has to fail and leave that folder as
  // it was.
  std::filesystem::create_directories(home() / "taken" / "inside");
  auto taken = write_file_atomic(home() / "taken", "bytes");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "Is a directory");
  EXPECT_EQ(test::folder_entries(home()), std::vector<std::string>{"taken"});
}

}  // namespace
}  // namespace ka
