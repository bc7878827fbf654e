/*
 * Runs uninstall_plugin inside a temporary home folder and checks the disk as well as the manifest
 * afterwards. A test lays out bundles or plain files, writes a manifest that names them,
 * uninstalls by slug, then compares the returned paths or the error text with what is left.
 * Together the cases fix the outcome of a partial failure: paths that can go are gone, while the
 * record and its package stay, so the uninstall can be repeated. Pinned files carry an immutable
 * flag that outlives the test body, so teardown has to clear it before the home is cleaned up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "commands/engine/manifest.h"
#include "commands/engine/plugin_install.h"
#include "support/file_tree.h"
#include "support/test_home.h"

namespace ka {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using Strings = std::vector<std::string>;

class Uninstall : public test::TempHome {
 protected:
  void TearDown() override {
    // The flag blocks deletion, so it is cleared while the paths still exist and before the base
    // class tears down.
    for (const auto& path : pinned_) set_immutable(path, false);
    TempHome::TearDown();
  }
  fs::path plugins() const { return home() / "Library/Audio/Plug-Ins"; }
  std::string bundle(const std::string& relative) {
    // The Contents/Info.plist inside is what gives the folder the shape of a bundle; Documents in
    // a later test lacks it and is refused.
    write_file(plugins() / relative / "Contents/Info.plist", relative);
    return (plugins() / relative).string();
  }
  InstalledPluginRecord record(const std::string& slug, Strings paths, const std::string& package = "") {
    return {slug, "1.0.0", "2026-01-01T00:00:00Z", std::move(paths), package, false};
  }
  void store(const std::vector<InstalledPluginRecord>& records) { ASSERT_TRUE(write_manifest(records).ok()); }
  Strings slugs() {
    auto records = read_manifest();
    Strings found;
    // Manifest order and duplicates are kept, so comparing the list also checks that surviving
    // records were not reordered.
    for (const auto& r : *records) found.push_back(r.plugin_slug);
    return found;
  }
  // Makes a path impossible to delete, even for root; false when the file system cannot.
  bool pin(const fs::path& path) {
    if (!set_immutable(path, true)) return false;
    // Recorded only once the flag is set. If a second pin fails and the test skips, teardown still
    // unpins the first.
    pinned_.push_back(path);
    return true;
  }

 private:
  static bool set_immutable(const fs::path& path, bool on) {
    // Read-only is enough for these ioctls and is the one access mode that also opens directories,
    // which the failure test pins.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Changes one bit and keeps the other flags. After a failed read the flags are meaningless,
    // and the short-circuit below keeps them from being written back.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  std::vector<fs::path> pinned_;
};

TEST_F(Uninstall, RemovesExactlyWhatTheFirstRecordNamesAndDropsEveryRecordOfTheSlug) {
  const std::string vst3 = bundle("VST3/Synth.vst3");
  const std::string au = bundle("Components/Synth.component");
  const std::string second_copy = bundle("VST3/SynthOld.vst3");
  const std::string other = bundle("VST3/Other.vst3");
  const std::string file_path = (plugins() / "VST3/loose.bin").string();
  write_file(file_path, "a plain file");
  const fs::path package = home() / "work/synth.zip";
  write_file(package, "zip");
  const fs::path link_target = home() / "elsewhere";
  write_file(link_target / "keep.txt", "kept");
  const fs::path link = plugins() / "VST3/Linked.vst3";
  fs::create_directory_symlink(link_target, link);

  // Four records, two of them for "synth". Only the first one's paths are deleted, so
  // SynthOld.vst3 stays on disk although its record goes too. "Synth" differs in case and
  // survives. The missing gone.vst3 is neither an error nor part of the returned list.
  store({record("other", {other}),
         record("synth", {vst3, (plugins() / "gone.vst3").string(), au, file_path, link.string()},
                package.string()),
         record("Synth", {}), record("synth", {second_copy})});
  auto removed = uninstall_plugin("synth");
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(*removed, (Strings{vst3, au, file_path, link.string()}));
  // symlink_status looks at the link itself; a plain exists() would follow it and miss a link left
  // dangling.
  for (const auto& p : {vst3, au, file_path, link.string(), package.string()})
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(fs::exists(link_target / "keep.txt"));
  EXPECT_TRUE(fs::exists(second_copy));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(slugs(), (Strings{"other", "Synth"}));
}

// Slugs are compared case-sensitively: "Synth" does not find "synth".
TEST_F(Uninstall, UnknownSlugChangesNothing) {
  const std::string vst3 = bundle("VST3/Synth.vst3");
  store({record("synth", {vst3})});
  auto result = uninstall_plugin("Synth");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "plugin 'Synth' is not in the installed manifest");
  EXPECT_TRUE(fs::exists(vst3));
  EXPECT_EQ(slugs(), Strings{"synth"});
}

TEST_F(Uninstall, AllPathsGoneStillDropsTheRecord) {
  const fs::path package = home() / "work/synth.zip";
  write_file(package, "zip");
  store({record("synth", {(plugins() / "VST3/Synth.vst3").string()}, package.string())});
  auto removed = uninstall_plugin("synth");
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(removed->empty());
  EXPECT_FALSE(fs::exists(package));
  // Dropping the last record leaves an empty array in the file, not a missing file.
  EXPECT_EQ(test::read_file(home() / "Library/Application Support/KestruneAudio/Manager/installed.json"),
            "[]");
}

TEST_F(Uninstall, FailuresAreCollectedJoinedAndKeepTheRecord) {
  const std::string vst3 = bundle("VST3/Synth.vst3");
  const std::string au = bundle("Components/Synth.component");
  const std::string au2 = bundle("Components/Synth2.component");
  const fs::path package = home() / "work/synth.zip";
  write_file(package, "zip");
  // The two pins fail at different depths: one protects a file inside the bundle, the other a
  // directory whose entries then cannot be removed.
  if (!pin(fs::path(au) / "Contents/Info.plist") || !pin(fs::path(au2) / "Contents"))
    GTEST_SKIP() << "this file system cannot mark files immutable";
  store({record("synth", {vst3, au, au2}, package.string())});

  auto result = uninstall_plugin("synth");
  ASSERT_FALSE(result.ok());
  // The message for the second bundle shows that the loop goes on after the first failure;
  // messages follow path order, joined by "; ".
  EXPECT_EQ(result.error(), "could not remove " + au + ": Operation not permitted; could not remove " + au2 +
                                ": Operation not permitted");
  EXPECT_FALSE(fs::exists(vst3));
  EXPECT_TRUE(fs::exists(package));
  EXPECT_EQ(slugs(), Strings{"synth"});
}

// A damaged or hand-edited record may name any folder; only bundles are removed as trees.
TEST_F(Uninstall, AFolderThatIsNoBundleIsNeverEmptied) {
  const std::string vst3 = bundle("VST3/Synth.vst3");
  const fs::path documents = home() / "Documents";
  write_file(documents / "song.txt", "keep me");
  // The home folder contains Documents and the manifest itself, so removing it as a tree would
  // take both along.
  store({record("synth", {vst3, documents.string(), home().string()})});

  auto result = uninstall_plugin("synth");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "could not remove " + documents.string() +
                                ": not a plug-in bundle; could not remove " + home().string() +
                                ": not a plug-in bundle");
  EXPECT_FALSE(fs::exists(vst3));
  EXPECT_EQ(test::read_file(documents / "song.txt"), "keep me");
  EXPECT_EQ(slugs(), Strings{"synth"});
}

TEST_F(Uninstall, UnreadableManifestStopsBeforeDeleting) {
  const std::string vst3 = bundle("VST3/Synth.vst3");
  // Well-formed JSON, but the record has just two fields, so it is the record's shape that gets
  // rejected. The listed bundle must survive.
  write_file(home() / "Library/Application Support/KestruneAudio/Manager/installed.json",
             "[{\"plugin_slug\": \"synth\", \"install_paths\": [\"" + vst3 + "\"]}]");
  auto result = uninstall_plugin("synth");
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("failed to parse installed manifest: ")) << result.error();
  EXPECT_TRUE(fs::exists(vst3));
}

}  // namespace
}  // namespace ka
