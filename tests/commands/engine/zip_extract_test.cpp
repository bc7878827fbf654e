/*
 * Builds zip archives in memory, unpacks them with extract_zip below a temporary home folder, and
 * compares the resulting tree, file contents and error text with what is expected. The rule for
 * entry names is also tried alone through entry_name_stays_inside. Between them the cases fix what
 * is written for odd names, flags and modes, and what remains on disk when an archive fails part
 * way. The target lies two levels below home(), so listing home() shows a file that landed beside
 * the target.
 */
#include "commands/engine/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/file_tree.h"
#include "support/small_disk.h"
#include "support/test_home.h"
#include "support/zip_builder.h"

namespace ka {
namespace {

using test::build_zip;
using test::list_tree;
using test::read_file;
using test::ZipEntry;
using Strings = std::vector<std::string>;

class Extract : public test::TempHome {
 protected:
  std::filesystem::path out() const { return home() / "work" / "extracted"; }
};

TEST_F(Extract, FolderEntriesAndFilesInEitherOrder) {
  for (bool folder_first : {true, false}) {
    // With the file first, `a/` has to be made on demand and the later folder entry has to accept
    // that it already exists.
    std::vector<ZipEntry> entries = {{.name = "a/b.txt", .data = "bee"}, {.name = "a/"}};
    if (folder_first) std::swap(entries[0], entries[1]);
    // Starts the second order from nothing, so files of the first round cannot satisfy its checks.
    std::filesystem::remove_all(out());
    ASSERT_TRUE(extract_zip(build_zip(entries), out()).ok());
    EXPECT_EQ(list_tree(out()), (Strings{"a/", "a/b.txt"}));
    EXPECT_EQ(read_file(out() / "a/b.txt"), "bee");
  }
}

TEST_F(Extract, NamesLeadingOutsideAreSkippedAndNothingEscapes) {
  // An absolute path inside home(), so a file written there would show up in the listing of home()
  // below.
  const std::string absolute = (home() / "absolute-evil.txt").string();
  // The explicit length keeps the NUL inside the name; built from a plain C string it would end
  // after `nul`.
  const std::vector<ZipEntry> entries = {
      {.name = "../evil.txt", .data = "x"},
      {.name = absolute, .data = "x"},
      {.name = "a/../../evil.txt", .data = "x"},
      {.name = std::string("nul\0/../../../evil.txt", 23), .data = "x"},
      {.name = "..", .data = "x"},
      {.name = "a/../b.txt", .data = "b"},
      {.name = "x/./y.txt", .data = "y"},
      {.name = "a/b/../../c.txt", .data = "c"},
  };
  // Names that lead outside are skipped without an error, so the entries after them are still
  // unpacked.
  auto status = extract_zip(build_zip(entries), out());
  ASSERT_TRUE(status.ok()) << status.error();
  // `a/b/../../c.txt` goes two levels down and two up and ends as `c.txt`, yet `a/` and `a/b/`
  // appear in the tree as empty folders.
  EXPECT_EQ(list_tree(home()), (Strings{"work/", "work/extracted/", "work/extracted/a/",
                                        "work/extracted/a/b/", "work/extracted/b.txt", "work/extracted/c.txt",
                                        "work/extracted/x/", "work/extracted/x/y.txt"}));
  EXPECT_EQ(read_file(out() / "b.txt"), "b");
  EXPECT_EQ(read_file(out() / "x/y.txt"), "y");
}

TEST(EnclosureRule, Cases) {
  // What counts is the depth after each part, not just at the end. `a/../b.txt` runs 1, 0, 1 and
  // stays inside; `a/./../../x` runs 1, 1, 0, -1 and is refused, although the last part would
  // bring it back to 0. Depth 0 itself is allowed, so `a/..` and the empty name pass. An absolute
  // name or one holding a NUL is refused whatever its depth.
  const std::pair<std::string, bool> cases[] = {
      {"a/b.txt", true},
      {"a/../b.txt", true},
      {"./a", true},
      {"a//b", true},
      {"a/..", true},
      {"../x", false},
      {"/etc/x", false},
      {"a/../../x", false},
      {"..", false},
      {"./../x", false},
      {"a/./../../x", false},
      {"", true},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, inside] : cases) EXPECT_EQ(entry_name_stays_inside(name), inside) << name;
}

TEST_F(Extract, NamesAreDecodedByTheirFlagOrUnicodePathField) {
  const std::string cp437_u_umlaut = "\x81";  // "ü" in code page 437
  const std::string stored = "gr" + cp437_u_umlaut + "n.txt";
  // A Unicode path field carries a checksum of the stored name it belongs to. This one is made for
  // another name, so it must be ignored and `ignored.txt` must not appear.
  std::string broken_field = test::unicode_path_field("something else", "ignored.txt");
  // Bit 11 of the flags marks a name as UTF-8. Without it the bytes are read as code page 437,
  // unless a matching Unicode path field supplies the name instead.
  const std::vector<ZipEntry> entries = {
      {.name = stored, .data = "cp437"},
      {.name = "caf\xc3\xa9.txt", .data = "utf8", .flags = 1 << 11},
      {.name = "old" + cp437_u_umlaut + ".txt",
       .data = "field",
       .extra = test::unicode_path_field("old" + cp437_u_umlaut + ".txt", "\xe2\x82\xac-neu.txt")},
      {.name = "kept" + cp437_u_umlaut + ".txt", .data = "stale field", .extra = broken_field},
  };
  auto status = extract_zip(build_zip(entries), out());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(list_tree(out()),
            (Strings{"caf\xc3\xa9.txt", "gr\xc3\xbcn.txt", "kept\xc3\xbc.txt", "\xe2\x82\xac-neu.txt"}));
  EXPECT_EQ(read_file(out() / "\xe2\x82\xac-neu.txt"), "field");
}

TEST_F(Extract, ArchiveModesAreNotRestoredAndLinksBecomeFiles) {
  const std::vector<ZipEntry> entries = {
      {.name = "bin/tool", .data = "#!/bin/sh\n", .unix_mode = S_IFREG | 0755},
      {.name = "link", .data = "/etc/passwd", .unix_mode = S_IFLNK | 0777},
  };
  ASSERT_TRUE(extract_zip(build_zip(entries), out()).ok());
  struct stat tool {
  }, link{};
  ASSERT_EQ(::stat((out() / "bin/tool").c_str(), &tool), 0);
  // The archive asks for 0755, but no execute bit may reach the disk.
  EXPECT_EQ(tool.st_mode & 0111, 0u);
  // lstat looks at the entry itself; stat would follow a link to its target and report a regular
  // file there too.
  ASSERT_EQ(::lstat((out() / "link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISREG(link.st_mode));
  EXPECT_EQ(read_file(out() / "link"), "/etc/passwd");
}

TEST_F(Extract, DamagedEntriesStopAfterTheEarlierOnesWereWritten) {
  struct Case {
    ZipEntry bad;
    std::string error;
  };
  // A wrong checksum shows only once the data is unpacked, so it is reported as a write failure
  // with the path. An unsupported method or an encrypted entry is refused earlier, by index: `#1`
  // is the second entry, because counting starts at 0.
  const Case cases[] = {
      {{.name = "bad.txt", .data = "payload", .crc = 1234},
       "failed to write extracted file " + out().string() + "/bad.txt: CRC error"},
      {{.name = "bz.txt", .data = "BZh9", .method = 12},
       "failed to read zip entry #1: Compression method not supported"},
      {{.name = "secret.txt", .data = std::string(12, 'k') + "data", .flags = 1},
       "failed to read zip entry #1: "},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out());
    auto status =
        extract_zip(build_zip({{.name = "first.txt", .data = "1"}, c.bad, {.name = "last.txt"}}), out());
    ASSERT_FALSE(status.ok()) << c.bad.name;
    EXPECT_TRUE(status.error().starts_with(c.error)) << status.error();
    EXPECT_EQ(read_file(out() / "first.txt"), "1");
    // Extraction stops at the damaged entry, so later entries are not reached, while `first.txt`
    // stays on disk.
    EXPECT_FALSE(std::filesystem::exists(out() / "last.txt"));
  }
}

TEST_F(Extract, NotAZipFailsAndLeavesAnEmptyFolder) {
  auto status = extract_zip("this is not a zip archive at all", out());
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("invalid zip file: ")) << status.error();
  // A longer text than the prefix means that a reason follows it.
  EXPECT_GT(status.error().size(), std::string("invalid zip file: ").size());
  // The target folder exists even though the archive could not be opened.
  EXPECT_TRUE(std::filesystem::is_directory(out()));
  EXPECT_TRUE(list_tree(out()).empty());
}

TEST_F(Extract, AnEmptyBufferIsNotAZipArchive) {
  auto status = extract_zip("", out());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "invalid zip file: Not a zip archive");
  EXPECT_TRUE(list_tree(out()).empty());
}

TEST_F(Extract, AnEntryNeverWritesMoreThanItsDeclaredSize) {
  // 100000 bytes of data are stored in an entry that declares only 4000.
  const std::string data(100000, 'z');
  auto status = extract_zip(
      build_zip({{.name = "ok.txt", .data = "fine"}, {.name = "liar.bin", .data = data, .size = 4000}}),
      out());
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(
      status.error().starts_with("failed to write extracted file " + (out() / "liar.bin").string() + ": "))
      << status.error();
  // The cut-off file may remain, but with no more than the declared size. file_size throws when
  // the file is missing, so this line also needs it to exist.
  EXPECT_LE(std::filesystem::file_size(out() / "liar.bin"), 4000u);
  EXPECT_EQ(read_file(out() / "ok.txt"), "fine");
}

TEST_F(Extract, DeclaredSizesAboveTheFreeSpaceFailBeforeAnythingIsWritten) {
  test::SmallDisk disk(1 << 20);
  KA_SKIP_WITHOUT(disk);
  const auto folder = disk.path() / "extracted";
  // `big.bin` declares 3 MiB for a disk of 1 MiB. `small.txt` comes first and would fit, but the
  // empty listing below shows that sizes are checked before the first write.
  const std::string archive = build_zip(
      {{.name = "small.txt", .data = "s"}, {.name = "big.bin", .data = std::string(3 << 20, '\0')}});
  auto status = extract_zip(archive, folder);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("not enough free space to unpack the package: it needs "))
      << status.error();
  EXPECT_NE(status.error().find("the file system of " + folder.string() + " has "), std::string::npos)
      << status.error();
  EXPECT_TRUE(list_tree(folder).empty());

  // Many entries that each fit but not together: the same refusal.
  std::vector<ZipEntry> many;
  // Together 40 * 40000 = 1600000 bytes, against a disk of 1048576.
  for (int i = 0; i < 40; ++i)
    many.push_back({.name = "f" + std::to_string(i), .data = std::string(40000, 'x')});
  status = extract_zip(build_zip(many), folder);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("not enough free space")) << status.error();
}

}  // namespace
}  // namespace ka
