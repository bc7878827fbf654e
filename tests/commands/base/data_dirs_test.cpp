#include "commands/base/data_dirs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_home.h"

namespace ka {
namespace {

class DataDirs : public test::TempHome {};

TEST_F(DataDirs, CreatesTheDataFolderAndFindsItAgain) {
  auto first = manager_data_dir();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, home() / "Library/Application Support/KestruneAudio/Manager");
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  auto second = manager_data_dir();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

TEST_F(DataDirs, FailsWithoutHome) {
  unsetenv("HOME");
  EXPECT_EQ(manager_data_dir().error(), "HOME is not set");
  EXPECT_EQ(log_dir().error(), "HOME is not set");
}

TEST_F(DataDirs, ReportsAFolderThatCannotBeCreated) {
  std::filesystem::create_directories(home() / "Library");
  // A file where a folder must go.
  { std::ofstream(home() / "Library/Application Support") << "x"; }
  auto dir = manager_data_dir();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().rfind("failed to create manager data directory: ", 0), 0u) << dir.error();
}

}  // namespace
}  // namespace ka
