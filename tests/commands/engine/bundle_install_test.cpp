#include "commands/engine/bundle_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <unistd.h>

#include <algorithm>
#include <regex>

#include "commands/base/data_dirs.h"
#include "support/fake_tools.h"
#include "support/file_tree.h"
#include "support/small_disk.h"
#include "support/test_home.h"

namespace ka {
namespace {

namespace fs = std::filesystem;
using test::list_tree;
using test::read_file;
using test::write_file;
using Strings = std::vector<std::string>;

// Sets out the extraction folder and the two default plug-in folders under the test's home. A
// bundle from make_bundle lists as five entries: the bundle folder, Contents, Info.plist, MacOS
// and binary. The tests that expect a tree of size 5 rely on this.
class Bundles : public test::TempHome {
 protected:
  fs::path extracted() const { return home() / "work" / "extracted"; }
  fs::path vst3_folder() const { return home() / "Library/Audio/Plug-Ins/VST3"; }
  fs::path au_folder() const { return home() / "Library/Audio/Plug-Ins/Components"; }
  void make_bundle(const fs::path& bundle, const std::string& text) {
    write_file(bundle / "Contents/Info.plist", text);
    write_file(bundle / "Contents/MacOS/binary", "bin:" + text);
  }
};

// Sorted, so that the tests do not depend on the order in which folders are read.
Strings names_under(const fs::path& root, const std::vector<fs::path>& paths) {
  Strings names;
  for (const auto& p : paths) names.push_back(fs::relative(p, root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The search does not look inside a bundle it has found, so Inner.vst3 is not listed. The
// extension is case-sensitive: Odd.VST3 is treated as an ordinary folder and searched, which finds
// Deep.vst3. Anything below __MACOSX is skipped.
TEST_F(Bundles, DiscoveryFindsBundleFoldersOnly) {
  make_bundle(extracted() / "Foo.vst3", "foo");
  make_bundle(extracted() / "Foo.vst3/Contents/Inner.vst3", "inner");
  make_bundle(extracted() / "Bar/Baz.component", "baz");
  make_bundle(extracted() / "__MACOSX/Ghost.vst3", "ghost");
  make_bundle(extracted() / "Odd.VST3/Deep.vst3", "deep");
  write_file(extracted() / "File.vst3", "a plain file");
  fs::create_directory_symlink(".", extracted() / "Bar/loop");  // must not search forever

  std::vector<fs::path> vst3, au;
  ASSERT_TRUE(find_plugin_bundles(extracted(), ".vst3", vst3).ok());
  ASSERT_TRUE(find_plugin_bundles(extracted(), ".component", au).ok());
  EXPECT_EQ(names_under(extracted(), vst3), (Strings{"Foo.vst3", "Odd.VST3/Deep.vst3"}));
  EXPECT_EQ(names_under(extracted(), au), (Strings{"Bar/Baz.component"}));

  // A missing root is not an error; it just yields no bundles.
  std::vector<fs::path> none;
  EXPECT_TRUE(find_plugin_bundles(home() / "missing", ".vst3", none).ok());
  EXPECT_TRUE(none.empty());
}

TEST_F(Bundles, InstallsVst3FirstAndReplacesOldBundlesWithoutLeftovers) {
  make_bundle(extracted() / "Bar/Baz.component", "new baz");
  make_bundle(extracted() / "Foo.vst3", "new foo");
  make_bundle(vst3_folder() / "Foo.vst3", "old foo");
  write_file(vst3_folder() / "Foo.vst3/Contents/old-only.txt", "stale");
  // Temporary names left by an interrupted run are cleared, both the plain form and the form with
  // a process id and counter. The name must match to its end: the extra "x" makes the last one a
  // foreign folder, which has to survive.
  write_file(vst3_folder() / staging_name("Foo.vst3") / "junk.txt", "interrupted run");
  write_file(au_folder() / backup_name("Baz.component") / "junk.txt", "interrupted run");
  write_file(vst3_folder() / backup_name("Foo.vst3", "-99999-3") / "junk.txt", "interrupted run");
  write_file(vst3_folder() / (staging_name("Foo.vst3", "-1-2") + "x") / "keep.txt", "not a leftover");

  test::FakeTools tools(home() / "bin");
  // Records its arguments, so the test can check which path was cleaned and in what order.
  tools.add("xattr", "echo \"$@\" >> \"$HOME/xattr-calls\"");

  auto installed = install_macos_plugins(extracted());
  ASSERT_TRUE(installed.ok()) << installed.error();
  // VST3 bundles come first although Bar/Baz.component sorts before Foo.vst3.
  EXPECT_EQ(*installed,
            (Strings{(vst3_folder() / "Foo.vst3").string(), (au_folder() / "Baz.component").string()}));
  EXPECT_EQ(list_tree(vst3_folder()),
            (Strings{".Foo.vst3.ka-install-tmp-1-2x/", ".Foo.vst3.ka-install-tmp-1-2x/keep.txt", "Foo.vst3/",
                     "Foo.vst3/Contents/", "Foo.vst3/Contents/Info.plist", "Foo.vst3/Contents/MacOS/",
                     "Foo.vst3/Contents/MacOS/binary"}));
  EXPECT_EQ(read_file(vst3_folder() / "Foo.vst3/Contents/Info.plist"), "new foo");
  EXPECT_EQ(list_tree(au_folder()).front(), "Baz.component/");
  EXPECT_EQ(list_tree(au_folder()).size(), 5u);
  // The extraction tree is copied, not moved.
  EXPECT_TRUE(fs::exists(extracted() / "Foo.vst3/Contents/Info.plist"));

  // Each install stages under a name of its own: the process id and a counter.
  const std::string pid = std::to_string(getpid());
  // The paths are staging names, not final ones: the quarantine attribute is removed before the
  // bundle appears under its real name.
  const std::regex calls("-dr com\\.apple\\.quarantine " + vst3_folder().string() +
                         "/\\.Foo\\.vst3\\.ka-install-tmp-" + pid + "-[0-9]+\n" +
                         "-dr com\\.apple\\.quarantine " + au_folder().string() +
                         "/\\.Baz\\.component\\.ka-install-tmp-" + pid + "-[0-9]+\n");
  EXPECT_TRUE(std::regex_match(read_file(home() / "xattr-calls"), calls))
      << read_file(home() / "xattr-calls");
}

TEST_F(Bundles, OldBundleIsBackWhenTheFinalRenameFails) {
  make_bundle(extracted() / "Foo.vst3", "new foo");
  make_bundle(vst3_folder() / "Foo.vst3", "old foo");
  test::FakeTools tools(home() / "bin");
  // The tool is called as "-dr", attribute, path, so $3 is the staging copy. Moving it away makes
  // the rename into place fail at a point where the old bundle has already been set aside and must
  // be put back.
  tools.add("xattr", "mv \"$3\" \"$HOME/staging-taken\"");  // the staging copy vanishes before the rename

  auto installed = install_macos_plugins(extracted());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "failed installing bundle into place: No such file or directory");
  EXPECT_EQ(read_file(vst3_folder() / "Foo.vst3/Contents/Info.plist"), "old foo");
  EXPECT_EQ(list_tree(vst3_folder()).size(), 5u);  // no staging or backup names left
}

TEST_F(Bundles, ADiskThatFillsDuringTheCopyKeepsTheOldBundleAndNoStagingCopy) {
  test::SmallDisk disk(1 << 20);
  KA_SKIP_WITHOUT(disk);
  make_bundle(disk.path() / "Foo.vst3", "old foo");
  make_bundle(extracted() / "Foo.vst3", "new foo");
  // Eight files of 200,000 bytes make 1,600,000, more than the 1,048,576 given for the disk. No
  // more than five fit, so the copy fails partway with some files already written to staging, and
  // those must be removed again.
  for (int i = 0; i < 8; ++i)
    write_file(extracted() / "Foo.vst3/Contents/Resources" / std::to_string(i), std::string(200000, 'r'));

  auto installed = install_bundle_atomic(extracted() / "Foo.vst3", disk.path());
  ASSERT_FALSE(installed.ok());
  EXPECT_TRUE(installed.error().starts_with("failed to copy file ")) << installed.error();
  EXPECT_TRUE(installed.error().ends_with(": No space left on device")) << installed.error();
  EXPECT_EQ(read_file(disk.path() / "Foo.vst3/Contents/Info.plist"), "old foo");
  EXPECT_EQ(list_tree(disk.path()),
            (Strings{"Foo.vst3/", "Foo.vst3/Contents/", "Foo.vst3/Contents/Info.plist",
                     "Foo.vst3/Contents/MacOS/", "Foo.vst3/Contents/MacOS/binary"}));
}

// A path set in config.json replaces the default folder and is created along with its parents,
// while null keeps the default. The default VST3 folder must then not appear at all.
TEST_F(Bundles, CustomFoldersFromConfigAreCreatedAndUsed) {
  make_bundle(extracted() / "Foo.vst3", "foo");
  const fs::path custom = home() / "My Plugins/VST3 here";
  auto data = manager_data_dir();
  ASSERT_TRUE(data.ok());
  write_file(*data / "config.json",
             "{\n  \"custom_vst3_path\": \"" + custom.string() + "\",\n  \"custom_au_path\": null\n}");
  test::FakeTools tools(home() / "bin");
  tools.add("xattr", "exit 3");  // a failing tool changes nothing

  auto installed = install_macos_plugins(extracted());
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(*installed, Strings{(custom / "Foo.vst3").string()});
  EXPECT_TRUE(fs::is_directory(au_folder()));  // created even without an Audio Unit bundle
  EXPECT_FALSE(fs::exists(vst3_folder()));
}

TEST_F(Bundles, NoBundlesGivesAnEmptyListAndHomeIsRequired) {
  write_file(extracted() / "readme.txt", "nothing to install");
  auto none = install_macos_plugins(extracted());
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(fs::is_directory(vst3_folder()));
  EXPECT_TRUE(fs::is_directory(au_folder()));

  fs::remove_all(home() / "Library");
  // Copied into a string because the pointer from getenv may not stay valid once the variable is
  // changed.
  const std::string saved = getenv("HOME");
  unsetenv("HOME");
  auto no_home = install_macos_plugins(extracted());
  // HOME is restored before the first ASSERT, since a failing one would return and leave it unset
  // for the teardown and later tests.
  setenv("HOME", saved.c_str(), 1);
  ASSERT_FALSE(no_home.ok());
  EXPECT_EQ(no_home.error(), "HOME is not set");
  // Library was deleted above, so its absence shows that the failed call created no folders before
  // it noticed the missing HOME.
  EXPECT_FALSE(fs::exists(home() / "Library"));
}

TEST_F(Bundles, CopyKeepsContentPermissionBitsAndExtendedAttributes) {
  const fs::path source = home() / "src";
  write_file(source / "a/tool", "#!/bin/sh\n");
  write_file(source / "plain.txt", "text");
  ::chmod((source / "a/tool").c_str(), 0751);
  ::chmod((source / "plain.txt").c_str(), 0640);
  const std::string value = "0081;5f000000;Safari;";
  // The "user." prefix is needed because Linux lets ordinary processes set attributes of their own
  // choosing only in that namespace.
  if (::setxattr((source / "a/tool").c_str(), "user.com.apple.quarantine", value.data(), value.size(), 0) !=
      0)
    GTEST_SKIP() << "this file system keeps no user attributes";

  // Neither "copy" nor "deeper" exists yet, so the copy has to create the target's parents as
  // well.
  ASSERT_TRUE(copy_dir_recursive(source, home() / "copy/deeper").ok());
  EXPECT_EQ(list_tree(home() / "copy/deeper"), (Strings{"a/", "a/tool", "plain.txt"}));
  EXPECT_EQ(read_file(home() / "copy/deeper/a/tool"), "#!/bin/sh\n");
  // Both start zeroed, so if a stat call fails the mode reads as 0 and the checks below fail
  // instead of comparing garbage.
  struct stat tool {
  }, plain{};
  ::stat((home() / "copy/deeper/a/tool").c_str(), &tool);
  ::stat((home() / "copy/deeper/plain.txt").c_str(), &plain);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(tool.st_mode & 07777, 0751u);
  EXPECT_EQ(plain.st_mode & 07777, 0640u);
  std::string copied(64, '\0');
  ssize_t n = ::getxattr((home() / "copy/deeper/a/tool").c_str(), "user.com.apple.quarantine", copied.data(),
                         copied.size());
  ASSERT_GT(n, 0);
  // getxattr returns the length and adds no terminator, so the 64-byte buffer is cut to the 21
  // bytes of the value before comparing.
  copied.resize(static_cast<size_t>(n));
  EXPECT_EQ(copied, value);

  auto missing = copy_dir_recursive(home() / "nope", home() / "copy2");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().starts_with("failed to read source directory: ")) << missing.error();
}

TEST_F(Bundles, XattrStandInRemovesOnlyTheNamedAttributeRecursively) {
  if (std::system("command -v setfattr >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfattr is not installed";
  const fs::path tree = home() / "staging";
  write_file(tree / "Contents/MacOS/binary", "bin");
  const std::string q = "q";
  // The attribute is set on the top folder and on a file two levels down, so clearing both shows
  // that the tool handles the root and goes through the whole tree.
  for (const fs::path& p : {tree, tree / "Contents/MacOS/binary"}) {
    if (::setxattr(p.c_str(), "user.com.apple.quarantine", q.data(), q.size(), 0) != 0)
      GTEST_SKIP() << "this file system keeps no user attributes";
  }
  ::setxattr((tree / "Contents/MacOS/binary").c_str(), "user.keep", q.data(), q.size(), 0);

  const std::string tool = std::string(KA_SOURCE_DIR) + "/tools/xattr";
  ASSERT_EQ(std::system(("'" + tool + "' -dr com.apple.quarantine '" + tree.string() + "'").c_str()), 0);
  char buffer[8];
  // A negative result means the attribute is gone. The tool was given the name without "user.", so
  // it must add that prefix itself.
  for (const fs::path& p : {tree, tree / "Contents/MacOS/binary"})
    EXPECT_LT(::getxattr(p.c_str(), "user.com.apple.quarantine", buffer, sizeof buffer), 0) << p;
  // The other attribute still holds its single byte "q", hence a length of 1.
  EXPECT_EQ(::getxattr((tree / "Contents/MacOS/binary").c_str(), "user.keep", buffer, sizeof buffer), 1);
}

}  // namespace
}  // namespace ka
