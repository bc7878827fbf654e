/*
 * Runs whole plugin installs against a local HTTP server, some in the test process and some
 * through the command line. Served bytes pass a digest check into a work folder per slug under
 * TMPDIR, a zip is unpacked into "extracted" there, and its bundles move to the plug-in folders
 * under HOME. Tests look at each of these places after success, failure, planted links and
 * concurrent runs. The fixture points HOME and TMPDIR into one temporary folder, and a path must
 * be registered with the server before an install asks for it.
 */
#include "commands/engine/plugin_install.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

#include "commands/engine/verified_download.h"
#include "support/fake_tools.h"
#include "support/file_tree.h"
#include "support/http_server.h"
#include "support/run_cli.h"
#include "support/test_home.h"
#include "support/zip_builder.h"

namespace ka {
namespace {

namespace fs = std::filesystem;
using test::build_zip;
using test::list_tree;
using test::read_file;
using test::write_file;
using Strings = std::vector<std::string>;

// A temporary HOME and a temporary TMPDIR (which holds the work folders).
class Install : public test::TempHome {
 protected:
  // The base setup comes first because tmp() lies under home(). The variable is changed for the
  // whole process, which is how installs called directly from a test find the temporary folder.
  void SetUp() override {
    TempHome::SetUp();
    const char* old = getenv("TMPDIR");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (old) old_tmpdir_ = old;
    fs::create_directories(tmp());
    setenv("TMPDIR", tmp().c_str(), 1);
  }
  // An unset TMPDIR must become unset again, not empty, so the optional keeps the two states apart
  // for later tests in this process.
  void TearDown() override {
    if (old_tmpdir_)
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      unsetenv("TMPDIR");
    TempHome::TearDown();
  }
  fs::path tmp() const { return home() / "tmp"; }
  // Repeats the layout the installer builds: the package file and the "extracted" tree sit
  // directly inside this folder.
  fs::path work(const std::string& slug) const { return tmp() / "kestrune-manager/downloads" / slug; }
  fs::path vst3_folder() const { return home() / "Library/Audio/Plug-Ins/VST3"; }
  fs::path au_folder() const { return home() / "Library/Audio/Plug-Ins/Components"; }
  // Assignments placed before a command run through the shell, hence the quoting of both paths.
  std::string env() const {
    return "HOME=" + test::shell_quote(home().string()) + " TMPDIR=" + test::shell_quote(tmp().string());
  }

  // Serves each registered path; counts every request.
  void serve(const std::string& path, std::string body) {
    // The body is captured by value because the handler runs long after serve has returned.
    // Handlers run on the server's own threads, which is why the counter is atomic.
    http_.server().Get(path, [this, body](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(body, "application/zip");
    });
  }
  std::string url(const std::string& path) const { return http_.url(path); }

  test::HttpServer http_;
  std::atomic<int> hits_{0};

 private:
  std::optional<std::string> old_tmpdir_;
};

// Both bundles lie one level down and carry the version in their content, so a test can tell which
// package it finds installed. The readme belongs to no bundle and must not reach the plug-in
// folders.
std::string two_bundle_package(const std::string& version) {
  return build_zip({
      {.name = "Pkg/Synth.component/Contents/Info.plist", .data = "au " + version},
      {.name = "Pkg/Synth.vst3/Contents/Info.plist", .data = "vst3 " + version},
      {.name = "Pkg/readme.txt", .data = "hello"},
  });
}

TEST_F(Install, CliInstallsAPackageWithProgressLines) {
  // A real deflated package made by the zip tool.
  const fs::path source = home() / "pkgsrc";
  // Different letters and sizes make a swapped or shortened copy visible.
  write_file(source / "Synth.vst3/Contents/MacOS/Synth", std::string(300000, 'v'));
  write_file(source / "Synth.component/Contents/MacOS/Synth", std::string(200000, 'a'));
  // The archive is written outside the folder being packed, so it cannot include itself.
  ASSERT_EQ(std::system(("cd " + test::shell_quote(source.string()) + " && zip -qr ../pkg.zip .").c_str()),
            0);
  const std::string package = read_file(home() / "pkg.zip");
  serve("/pkg.zip", package);

  Json args = {{"url", url("/pkg.zip")},
               {"expectedSha256", hex_sha256(package)},
               {"filename", "synth-1.0.0-macos-arm64.zip"},
               {"pluginSlug", "synth"},
               {"onProgress", nullptr}};
  auto run = test::run_cli({"invoke", "download_and_install_plugin", args.dump()}, env());
  ASSERT_EQ(run.status, 0) << run.err;
  const Json result = Json::parse(run.out);
  const std::string vst3 = (vst3_folder() / "Synth.vst3").string();
  const std::string au = (au_folder() / "Synth.component").string();
  EXPECT_EQ(result.dump(),
            Json({{"mode", "installed"},
                  {"downloaded_path", (work("synth") / "synth-1.0.0-macos-arm64.zip").string()},
                  {"installed_paths", {vst3, au}}})
                .dump());
  EXPECT_EQ(read_file(vst3 + "/Contents/MacOS/Synth"), std::string(300000, 'v'));
  EXPECT_EQ(read_file(au + "/Contents/MacOS/Synth"), std::string(200000, 'a'));
  // Progress goes to the error stream, which leaves standard output as a single JSON result. The
  // last report must reach 100.0 with the full package size.
  EXPECT_NE(run.err.find("progress: {\"percent\":100.0,\"received_bytes\":" + std::to_string(package.size())),
            std::string::npos)
      << run.err;
}

// What reaches the device before a bundle becomes final, seen in the system calls the real
// CLI makes: every file of the staging copy is flushed before the rename, the folder after it.
TEST_F(Install, BundleFilesAreFlushedBeforeTheFinalRenameAndTheFolderAfterIt) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  // Three files at different depths, so flushing only the top of the bundle would be noticed.
  const std::string package = build_zip({{.name = "Flush.vst3/Contents/Info.plist", .data = "plist"},
                                         {.name = "Flush.vst3/Contents/MacOS/Flush", .data = "binary"},
                                         {.name = "Flush.vst3/Contents/Resources/a.txt", .data = "a"}});
  serve("/flush.zip", package);
  Json args = {{"url", url("/flush.zip")},
               {"expectedSha256", hex_sha256(package)},
               {"filename", "flush.zip"},
               {"pluginSlug", "flush"},
               {"onProgress", nullptr}};
  const std::string log = (home() / "strace.log").string();
  // With -f the trace includes threads and child processes, and with -y each descriptor is printed
  // with its path in angle brackets, which the searches below match. The filter keeps the log to
  // the two flush calls and rename.
  auto run = test::run_program("strace",
                               {"-f", "-qq", "-y", "-o", log, "-e", "trace=fdatasync,fsync,rename",
                                KA_CLI_PATH, "invoke", "download_and_install_plugin", args.dump()},
                               // LeakSanitizer cannot run under ptrace.
                               env() + " ASAN_OPTIONS=detect_leaks=0");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> calls;
  std::istringstream lines(test::slurp(log));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);

  // The install's own staging name carries its tag: "-PID-N".
  const std::string staging_prefix = (vst3_folder() / ".Flush.vst3.ka-install-tmp-").string();
  const std::string final_path = (vst3_folder() / "Flush.vst3").string();
  // The first call at or after `from` that names both texts, or -1.
  auto position = [&](const std::string& call, const std::string& path, long from = 0) {
    for (size_t i = static_cast<size_t>(from); i < calls.size(); ++i) {
      if (calls[i].find(call) != std::string::npos && calls[i].find(path) != std::string::npos)
        return static_cast<long>(i);
    }
    // Both returns must be long, since the lambda's result type is deduced from them.
    return -1L;
  };
  const long renamed = position("rename(\"" + staging_prefix, "\"" + final_path + "\")");
  ASSERT_GE(renamed, 0) << test::slurp(log);
  const std::string& rename_call = calls[static_cast<size_t>(renamed)];
  const size_t from = rename_call.find(staging_prefix);
  // Cuts the full staging path out of the call, from the prefix up to the next quote. From
  // rename("/v/.Flush.vst3.ka-install-tmp-12-0", "/v/Flush.vst3") it takes
  // /v/.Flush.vst3.ka-install-tmp-12-0.
  const std::string staging = rename_call.substr(from, rename_call.find('"', from) - from);
  for (const char* file : {"/Contents/Info.plist", "/Contents/MacOS/Flush", "/Contents/Resources/a.txt"}) {
    const long flushed = position("fdatasync(", "<" + staging + file + ">");
    // Needed beside the next check: a file that was never flushed gives -1, which would pass as
    // earlier than the rename.
    EXPECT_GE(flushed, 0) << file;
    EXPECT_LT(flushed, renamed) << file;
  }
  // The search starts at the rename, so an earlier flush of the folder does not count, and a
  // missing one gives -1 and fails.
  EXPECT_GT(position("fsync(", "<" + vst3_folder().string() + ">", renamed), renamed) << test::slurp(log);
}

TEST_F(Install, WrongDigestWritesNothing) {
  serve("/pkg.zip", two_bundle_package("1"));
  auto result = download_and_install_plugin({url("/pkg.zip"), std::string(64, '0'), "p.zip", "synth"},
                                            [](const Json&) {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "file integrity check failed (SHA-256 mismatch)");
  // The digest is checked before any folder is made, so neither the work folder nor the plug-in
  // folders appear.
  EXPECT_FALSE(fs::exists(work("synth")));
  EXPECT_FALSE(fs::exists(home() / "Library/Audio"));
}

TEST_F(Install, APartialTreeOfAStoppedExtractionGoesWhenTheNextInstallStarts) {
  // Imitates an extraction cut off midway, beside a package that was stored before it.
  write_file(work("synth") / "extracted/Pkg/Synth.vst3/Contents/half-written", "x");
  write_file(work("synth") / "p.zip", "an older package");
  serve("/pkg.zip", two_bundle_package("1"));
  // This install fails its digest check and never unpacks, so the old tree can only have gone in
  // the clean-up at the start.
  auto result = download_and_install_plugin({url("/pkg.zip"), std::string(64, '0'), "p.zip", "synth"},
                                            [](const Json&) {});
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(fs::exists(work("synth") / "extracted"));
  // The stored package is replaced only once the new bytes pass the check, so a failed download
  // keeps the older one.
  EXPECT_EQ(read_file(work("synth") / "p.zip"), "an older package");
}

TEST_F(Install, BadSlugOrFileNameIsRefusedBeforeDownloading) {
  serve("/pkg.zip", two_bundle_package("1"));
  // Covers dot names, empty names, separators and an embedded zero byte, in the slug or the file
  // name. The explicit length of 6 keeps the text behind the zero byte, where the plain
  // constructor would stop at "sy".
  const std::pair<std::string, std::string> cases[] = {
      {"..", "p.zip"},      {".", "p.zip"},  {"", "p.zip"}, {"a/b", "p.zip"},
      {"synth", "x/p.zip"}, {"synth", ".."}, {"synth", ""}, {std::string("sy\0nth", 6), "p.zip"},
  };
  for (const auto& [slug, filename] : cases) {
    auto result = download_and_install_plugin({url("/pkg.zip"), "", filename, slug}, [](const Json&) {});
    ASSERT_FALSE(result.ok()) << slug << " " << filename;
    EXPECT_TRUE(result.error().starts_with("invalid ")) << result.error();
  }
  // The server saw no request, so the names were refused before the download and not after it.
  EXPECT_EQ(hits_, 0);
  EXPECT_FALSE(fs::exists(tmp() / "kestrune-manager"));
}

TEST_F(Install, PackageKindFollowsTheFileExtension) {
  const std::string zip = two_bundle_package("1");
  const std::string no_bundles = build_zip({{.name = "docs/manual.txt", .data = "read me"}});
  // The served path has no extension, so the kind can come only from the file name in the
  // arguments.
  serve("/pkg", zip);
  serve("/plain", no_bundles);
  // The extension is matched without regard to case. A bare ".zip" is a name without an extension,
  // so it is stored and not unpacked, and a real zip without bundles also ends as "downloaded".
  struct Case {
    std::string path, body, filename, mode;
    size_t installed;
  } cases[] = {
      {"/pkg", zip, "synth.ZIP", "installed", 2},
      {"/pkg", zip, "synth.dmg", "downloaded", 0},
      {"/pkg", zip, ".zip", "downloaded", 0},
      {"/plain", no_bundles, "docs.zip", "downloaded", 0},
  };
  // The cases share one slug and so one work folder. The documentation zip must stay last, because
  // its unpacked tree is read after the loop.
  for (const Case& c : cases) {
    auto result = download_and_install_plugin({url(c.path), hex_sha256(c.body), c.filename, "kind"},
                                              [](const Json&) {});
    ASSERT_TRUE(result.ok()) << c.filename << ": " << result.error();
    EXPECT_EQ((*result)["mode"], c.mode) << c.filename;
    EXPECT_EQ((*result)["installed_paths"].size(), c.installed) << c.filename;
    EXPECT_EQ((*result)["downloaded_path"], (work("kind") / c.filename).string());
    // The package is kept byte for byte in both modes.
    EXPECT_EQ(read_file(work("kind") / c.filename), c.body);
  }
  // The last zip's tree stays unpacked.
  EXPECT_EQ(read_file(work("kind") / "extracted/docs/manual.txt"), "read me");
}

TEST_F(Install, SecondInstallReplacesTheTreeAndTheBundles) {
  const std::string first = two_bundle_package("1"), second = two_bundle_package("2");
  serve("/v1.zip", first);
  serve("/v2.zip", second);
  ASSERT_TRUE(
      download_and_install_plugin({url("/v1.zip"), hex_sha256(first), "synth.zip", "synth"}, [](const Json&) {
      }).ok());
  // Planted between the two installs to show that the tree is rebuilt, not merged with what was
  // there.
  write_file(work("synth") / "extracted/stale.txt", "from an earlier run");
  auto again = download_and_install_plugin({url("/v2.zip"), hex_sha256(second), "synth.zip", "synth"},
                                           [](const Json&) {});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(fs::exists(work("synth") / "extracted/stale.txt"));
  EXPECT_EQ(read_file(work("synth") / "synth.zip"), second);
  EXPECT_EQ(read_file(vst3_folder() / "Synth.vst3/Contents/Info.plist"), "vst3 2");
  // The full listing also shows that the replacement leaves no staging copy or old bundle beside
  // the new one.
  EXPECT_EQ(list_tree(vst3_folder()),
            (Strings{"Synth.vst3/", "Synth.vst3/Contents/", "Synth.vst3/Contents/Info.plist"}));
}

TEST_F(Install, ExtractionAndInstallErrorsPassThroughAndKeepThePackage) {
  // Starts with the zip signature but has nothing valid behind it. The digest matches, so the
  // failure comes from the extraction, and its message arrives without a prefix.
  const std::string broken = "PK\x03\x04 not really a zip";
  serve("/broken.zip", broken);
  auto result = download_and_install_plugin({url("/broken.zip"), hex_sha256(broken), "b.zip", "broken"},
                                            [](const Json&) {});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("invalid zip file: ")) << result.error();
  // The download itself was good, so it stays even though unpacking failed.
  EXPECT_EQ(read_file(work("broken") / "b.zip"), broken);

  EXPECT_FALSE(fs::exists(work("broken") / "extracted"));  // no partial tree stays

  serve("/empty.zip", "");
  // An empty body also passes its digest check and is turned down by the zip reader, not by the
  // download.
  auto empty =
      download_and_install_plugin({url("/empty.zip"), hex_sha256(""), "e.zip", "empty"}, [](const Json&) {});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "invalid zip file: Not a zip archive");
}

TEST_F(Install, SameSlugWorkNeverOverlapsButOtherSlugsRunAlongside) {
  const std::string package = two_bundle_package("1");
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int slow_hits = 0;
  // Holds the request open until the test sets release, which keeps an install of slug "same" in
  // its download for as long as needed. Waiting on the condition gives the mutex back, so the test
  // thread can read the count and change the flag meanwhile.
  http_.server().Get("/slow.zip", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++slow_hits;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    res.set_content(package, "application/zip");
  });
  serve("/fast.zip", package);
  const std::string digest = hex_sha256(package);

  auto first = std::async(std::launch::async, [&] {
    return download_and_install_plugin({url("/slow.zip"), digest, "a.zip", "same"}, [](const Json&) {});
  });
  {
    std::unique_lock lock(mutex);
    // One request at the server proves that the first install is under way and already holds its
    // slug. Without this wait the uninstall below could run first.
    changed.wait(lock, [&] { return slow_hits == 1; });
  }
  // An uninstall is refused at once and does not queue. If it waited for the slug this test would
  // hang, since the release comes later on this same thread.
  auto refused = uninstall_plugin("same");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "plugin 'same' is being installed");
  // The beta product shares the package slug without "-beta".
  auto refused_beta = uninstall_plugin("same-beta");
  ASSERT_FALSE(refused_beta.ok());
  EXPECT_EQ(refused_beta.error(), "plugin 'same-beta' is being installed");

  // Unlike the uninstall, a second install of the slug waits for its turn and succeeds later.
  auto second = std::async(std::launch::async, [&] {
    return download_and_install_plugin({url("/slow.zip"), digest, "a.zip", "same"}, [](const Json&) {});
  });
  // Another slug is not held up by the running install.
  auto other = download_and_install_plugin({url("/fast.zip"), digest, "b.zip", "other"}, [](const Json&) {});
  ASSERT_TRUE(other.ok()) << other.error();
  {
    std::lock_guard lock(mutex);
    // The other slug has finished a whole install by now, while the second install of this slug
    // has still sent no request.
    EXPECT_EQ(slow_hits, 1) << "the second install of the slug started before the first ended";
    // Set under the mutex, so a handler cannot check the flag and then miss the notification.
    release = true;
    changed.notify_all();
  }
  auto a = first.get();
  auto b = second.get();
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(b.ok()) << b.error();
  // The second install makes its own download after its wait instead of reusing the first one's
  // result.
  EXPECT_EQ(slow_hits, 2);
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // lstat reports a link itself and not its target. The zeroed struct yields mode 0 for a missing
  // path, which is neither a regular file nor a folder, so the callers' checks fail.
  lstat(path.c_str(), &info);
  return info.st_mode;
}

TEST_F(Install, EveryWorkFolderLevelIsOursAloneAndAnOpenOneIsNarrowed) {
  const std::string package = two_bundle_package("1");
  serve("/pkg.zip", package);
  // A folder an earlier version made with the usual mode: nobody else could write into it.
  fs::create_directories(tmp() / "kestrune-manager");
  // Set explicitly because the mode of a newly created folder depends on the umask.
  chmod((tmp() / "kestrune-manager").c_str(), 0755);
  auto result = download_and_install_plugin({url("/pkg.zip"), hex_sha256(package), "synth.zip", "synth"},
                                            [](const Json&) {});
  ASSERT_TRUE(result.ok()) << result.error();
  for (const fs::path& folder : {tmp() / "kestrune-manager", tmp() / "kestrune-manager/downloads",
                                 work("synth"), work("synth") / "extracted"}) {
    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode)) << folder;
    // The mask takes in the set-id and sticky bits too, so nothing beyond owner access may remain.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_EQ(info.st_uid, geteuid()) << folder;
  }
}

TEST_F(Install, PlantedLinksAndOpenFoldersAreRefusedOrReplacedNeverFollowed) {
  const std::string package = two_bundle_package("1");
  serve("/pkg.zip", package);
  // Stands outside the temporary folder as the target of the planted links. A followed link would
  // show up as a changed or additional file in it.
  const fs::path victim = home() / "victim";
  struct Case {
    std::string what;
    std::function<void()> plant;
    std::string error;  // empty: the install succeeds without touching the victim
  } cases[] = {
      {"link at the manager folder",
       [&] { fs::create_directory_symlink(victim, tmp() / "kestrune-manager"); },
       (tmp() / "kestrune-manager").string() + " is a symbolic link"},
      {"link at the work folder",
       [&] {
         // The parents are real folders, so the link in the last place is the only thing that can
         // be refused.
         fs::create_directories(tmp() / "kestrune-manager/downloads");
         fs::create_directory_symlink(victim, work("synth"));
       },
       work("synth").string() + " is a symbolic link"},
      {"folder others can write",
       [&] {
         fs::create_directories(tmp() / "kestrune-manager/downloads");
         // The umask would normally remove write access for others, so the mode is forced here.
         chmod((tmp() / "kestrune-manager/downloads").c_str(), 0777);
       },
       (tmp() / "kestrune-manager/downloads").string() + " can be written by other users"},
      {"file at the work folder",
       [&] {
         fs::create_directories(tmp() / "kestrune-manager/downloads");
         write_file(work("synth"), "x");
       },
       work("synth").string() + " is not a folder"},
      {"link at the package name",
       [&] {
         fs::create_directories(work("synth"));
         // Writing through this link would overwrite the user's file. The package name is replaced
         // and not refused, since it lies inside a folder that passed the checks.
         fs::create_symlink(victim / "precious.txt", work("synth") / "synth.zip");
       },
       ""},
      {"link at the extraction folder",
       [&] {
         fs::create_directories(work("synth"));
         fs::create_directory_symlink(victim, work("synth") / "extracted");
       },
       ""},
  };
  for (const Case& c : cases) {
    // Every case starts afresh. Removing a tree deletes a planted link itself and does not go
    // through it, and the folder must exist again before plant runs.
    fs::remove_all(tmp());
    fs::remove_all(victim);
    fs::create_directories(tmp());
    write_file(victim / "precious.txt", "the user's own file");
    c.plant();
    auto result = download_and_install_plugin({url("/pkg.zip"), hex_sha256(package), "synth.zip", "synth"},
                                              [](const Json&) {});
    // Checked before the result, so that refused and successful installs alike must leave the
    // target untouched.
    EXPECT_EQ(list_tree(victim), Strings{"precious.txt"}) << c.what;
    EXPECT_EQ(read_file(victim / "precious.txt"), "the user's own file") << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error(), "failed to create cache directory: " + c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.what << ": " << result.error();
    // The mode comes from lstat, so a regular file here means that the link was replaced, not
    // written through.
    EXPECT_TRUE(S_ISREG(mode_of(work("synth") / "synth.zip"))) << c.what;
    EXPECT_EQ(read_file(work("synth") / "synth.zip"), package) << c.what;
    EXPECT_TRUE(S_ISDIR(mode_of(work("synth") / "extracted"))) << c.what;
  }
}

TEST_F(Install, TmpdirIsUsedAsGivenEvenWhenItDoesNotExistYet) {
  const std::string package = two_bundle_package("1");
  serve("/pkg.zip", package);
  const fs::path missing = home() / "not/there/yet";
  // Three levels are missing, so the installer has to create the given folder itself instead of
  // falling back to another place. TearDown restores the variable.
  setenv("TMPDIR", missing.c_str(), 1);
  auto result = download_and_install_plugin({url("/pkg.zip"), hex_sha256(package), "synth.zip", "synth"},
                                            [](const Json&) {});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ((*result)["downloaded_path"], (missing / "kestrune-manager/downloads/synth/synth.zip").string());

  write_file(home() / "a-file", "x");
  // A regular file stands where a parent folder is needed, so creation cannot succeed and the
  // system's reason appears in the message.
  setenv("TMPDIR", (home() / "a-file/tmp").c_str(), 1);
  auto impossible = download_and_install_plugin({url("/pkg.zip"), hex_sha256(package), "synth.zip", "synth"},
                                                [](const Json&) {});
  ASSERT_FALSE(impossible.ok());
  EXPECT_EQ(impossible.error(), "failed to create cache directory: Not a directory");
}

// Two products shipping one shared bundle, each with many files, so a mixed or partial copy
// would show.
std::string shared_bundle_package(const std::string& product) {
  std::vector<test::ZipEntry> entries;
  // Each file holds the product's name, so a single file from the other package gives away a mixed
  // bundle.
  for (int i = 0; i < 400; ++i)
    entries.push_back({.name = "Shared.vst3/Contents/Resources/f" + std::to_string(i), .data = product});
  entries.push_back({.name = product + ".vst3/Contents/Info.plist", .data = product});
  return build_zip(entries);
}

// Compares every file with the first, then accepts either product, since the order in which the
// installs finish is not fixed. Call it only after both have ended, because it expects the two
// products' own bundles as well.
void expect_one_whole_shared_bundle(const fs::path& vst3_folder) {
  const std::string first = read_file(vst3_folder / "Shared.vst3/Contents/Resources/f0");
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(read_file(vst3_folder / ("Shared.vst3/Contents/Resources/f" + std::to_string(i))), first) << i;
  EXPECT_TRUE(first == "alpha" || first == "beta") << first;
  Strings top;
  // The iterator also returns names that start with a dot, so leftover staging copies are seen.
  // Its order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(vst3_folder)) top.push_back(entry.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (Strings{"Shared.vst3", "alpha.vst3", "beta.vst3"}));  // no hidden names left
}

TEST_F(Install, SlugsSharingABundleTakeTurnsOnItInThreadsAndProcesses) {
  const std::string alpha = shared_bundle_package("alpha"), beta = shared_bundle_package("beta");
  serve("/alpha.zip", alpha);
  serve("/beta.zip", beta);
  test::FakeTools tools(home() / "bin");
  tools.add("xattr", "sleep 0.05");  // widens the window between staging and rename
  for (int round = 0; round < 3; ++round) {
    // One install runs on another thread and one on this thread, so both contend for the shared
    // bundle inside one process. Their slugs differ, so waiting by slug alone would not keep them
    // apart.
    auto a = std::async(std::launch::async, [&] {
      return download_and_install_plugin({url("/alpha.zip"), hex_sha256(alpha), "a.zip", "alpha"},
                                         [](const Json&) {});
    });
    auto b = download_and_install_plugin({url("/beta.zip"), hex_sha256(beta), "b.zip", "beta"},
                                         [](const Json&) {});
    auto first = a.get();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ((*b)["installed_paths"][0], (vst3_folder() / "Shared.vst3").string());
    expect_one_whole_shared_bundle(vst3_folder());
  }
  // The same contest between two processes, where a lock held only in memory would not help.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<test::CliRun>> runs;
    for (const auto& [slug, body] : {std::pair{"alpha", &alpha}, std::pair{"beta", &beta}}) {
      Json args = {{"url", url("/" + std::string(slug) + ".zip")},
                   {"expectedSha256", hex_sha256(*body)},
                   {"filename", std::string(slug) + ".zip"},
                   {"pluginSlug", slug},
                   {"onProgress", nullptr}};
      // The arguments are copied into the task because they belong to this pass of the loop and
      // the task may outlive it.
      runs.push_back(std::async(std::launch::async, [this, args] {
        return test::run_cli({"invoke", "download_and_install_plugin", args.dump()}, env());
      }));
    }
    for (auto& run : runs) {
      // Both runs are collected before the bundle is examined, since a run still in progress may
      // leave its staging copy in view.
      auto done = run.get();
      EXPECT_EQ(done.status, 0) << done.err;
    }
    expect_one_whole_shared_bundle(vst3_folder());
  }
}

}  // namespace
}  // namespace ka
