/*
 * Points HOME at a new temporary folder for each test, then puts back the value that was set
 * before and deletes the folder. A derived fixture that overrides SetUp must call this one before
 * using home().
 */
#pragma once
// A fresh temporary HOME for one test, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace ka::test {

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ka-home-XXXXXX").string();
    // On failure had_home_ stays false and home_ empty, so TearDown leaves HOME alone.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    const char* old = getenv("HOME");
    had_home_ = old != nullptr;
    if (had_home_) old_home_ = old;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (had_home_) setenv("HOME", old_home_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  const std::filesystem::path& home() const { return home_; }

 private:
  std::filesystem::path home_;
  std::string old_home_;
  bool had_home_ = false;
};

}  // namespace ka::test
