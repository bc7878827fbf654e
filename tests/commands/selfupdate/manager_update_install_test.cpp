/*
 * Runs the self-update from download to relaunch, against a local server and scripts that take the
 * place of hdiutil, ditto and open. Most tests call the installer inside the test process with a
 * recorded exit; the last two installer tests start the real command line program, because there
 * the process has to end or be killed. Log lines, markers inside the bundles and recorded tool
 * arguments show which steps ran and in what order. A second fixture covers the manual route,
 * which saves and opens the image without installing it, and two plain tests cover the choice of
 * file name and work folder.
 */
#include "commands/selfupdate/manager_update_install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>

#include "commands/selfupdate/dmg_install.h"
#include "support/run_cli.h"
#include "support/self_update_fixture.h"

namespace ka {
namespace {

namespace fs = std::filesystem;
using test::bundle_name;

class InstallManagerUpdate : public test::SelfUpdateBench {
 protected:
  Status install(const std::string& url, const std::string& sha, const std::string& filename = "") {
    // The exit handle records the status instead of ending the process, so the checks after a
    // successful install can still run.
    return install_manager_update({url, sha, filename, [this](const Json& m) { progress.push_back(m); }},
                                  places(), exits.handle());
  }

  // A stand-in hdiutil in front of the real stand-in: it refuses the first `refusals` attaches,
  // and records every call with its time in milliseconds and the volume's listing order.
  void write_hdiutil_refusing(int refusals) const {
    // Only attach calls are counted, so the detaches in between do not use up refusals. The
    // refusal text has leading blanks and an empty line after it, which the installer must trim
    // before logging. After a successful attach, the loop over the arguments ends with `image`
    // holding the last one and `mountpoint` the one before it. `ls -f` then lists the volume
    // unsorted, in the order a directory scan sees.
    test::write_script(bin() / "hdiutil", R"sh(#!/bin/sh
here="$(dirname "$0")"
printf '%s %s\n' "$(date +%s%3N)" "$*" >> "$here/hdiutil.calls"
if [ "$1" = attach ]; then
  n=$(( $(cat "$here/attach.count" 2>/dev/null || echo 0) + 1 ))
  echo "$n" > "$here/attach.count"
  if [ "$n" -le )sh" + std::to_string(refusals) +
                                              R"sh( ]; then
    printf '  hdiutil: attach failed - Resource temporarily unavailable (%s)\n\n' "$n" >&2
    exit 1
  fi
fi
)sh" + test::shell_quote((test::tools_dir / "hdiutil").string()) +
                                              R"sh( "$@" || exit $?
if [ "$1" = attach ]; then
  for a; do mountpoint="$image"; image="$a"; done
  ls -f -a "$mountpoint" > "$here/listing"
fi
)sh");
  }

  std::vector<std::string> hdiutil_calls() const {
    std::vector<std::string> calls;
    std::ifstream in(bin() / "hdiutil.calls");
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  // The path contains the process id, so it fits installs made inside this process and not those
  // started through the command line.
  std::string mount_point() const { return update_mount_point(temp()).string(); }

  std::vector<std::string> success_lines(const std::string& url, const std::string& sha,
                                         const std::string& image, std::size_t size) const {
    const std::string bytes = std::to_string(size);
    const std::string loc = location().string();
    // The order matters as much as the text: the new bundle is copied before the existing one is
    // removed, so a failed copy costs nothing. The file name is empty here because the callers
    // pass none. The mount point stands at index 5, which the command line test relies on.
    return {"INFO install_manager_update: start url=" + url + " sha=" + sha + " filename=",
            "INFO install_manager_update: downloaded " + bytes + " bytes",
            "INFO install_manager_update: writing update to " + image,
            "INFO install_manager_update: file written and verified (" + bytes + " bytes)",
            "INFO install_app_bundle_from_dmg: dmg=" + image + " (" + bytes + " bytes)",
            "INFO install_app_bundle_from_dmg: mount point " + mount_point(),
            "INFO install_app_bundle_from_dmg: hdiutil attach attempt 1",
            "INFO install_app_bundle_from_dmg: mounted on attempt 1",
            "INFO install_app_bundle_from_dmg: app source " + mount_point() + "/" + bundle_name,
            "INFO install_app_bundle_from_dmg: ditto -> " + loc,
            "INFO install_app_bundle_from_dmg: removing existing " + loc,
            "INFO install_app_bundle_from_dmg: copy complete",
            "INFO install_app_bundle_from_dmg: detached, result_ok=true",
            "INFO install_manager_update: installed at " + loc + ", relaunching",
            "INFO install_manager_update: exiting old instance"};
  }

  // Nothing is left beside the install location but the application itself.
  void expect_only_the_app_beside_location() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(location().parent_path()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{bundle_name});
  }

  std::vector<Json> progress;
  test::ExitRecorder exits;
};

TEST_F(InstallManagerUpdate, ReplacesTheBundleStartsTheNewOneAndExits) {
  use_tool_path();
  test::write_fake_tool(bin(), "open");
  install_old_manager();
  std::string url = serve_image("KA-0.5.0.dmg", {bundle_name});
  std::string sha = sha_of("KA-0.5.0.dmg");
  // The digest is given in capitals, so the comparison has to ignore letter case. The log repeats
  // it as given.
  for (auto& c : sha) c = static_cast<char>(toupper(c));

  // Times the whole call, since the pause before the exit is part of it.
  auto started = std::chrono::steady_clock::now();
  auto installed = install(url, sha);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(installed.ok()) << installed.error();

  EXPECT_EQ(marker_of(location()), "new");
  expect_only_the_app_beside_location();
  const std::string image = (update_dir() / "KA-0.5.0.dmg").string();
  // The downloaded image stays in the work folder after a successful install.
  EXPECT_EQ(test::slurp(image), served("KA-0.5.0.dmg"));
  EXPECT_FALSE(fs::exists(mount_point()));
  EXPECT_EQ(log_lines(), success_lines(url, sha, image, served("KA-0.5.0.dmg").size()));
  ASSERT_FALSE(progress.empty());
  // The last progress message reports the full size.
  EXPECT_EQ(progress.back()["received_bytes"], served("KA-0.5.0.dmg").size());

  // The tool's arguments are recorded one per line; `-n` asks for a new instance even though the
  // old one is still running.
  EXPECT_EQ(test::wait_for_args(bin(), "open"), "-n\n" + location().string() + "\n");
  EXPECT_EQ(exits.statuses, std::vector<int>{0});
  // The old instance waits at least this long before it exits.
  EXPECT_GE(elapsed, relaunch_grace);
  // A successful installation keeps the claim until the process ends.
  EXPECT_EQ(install(url, sha).error(), "an update is already in progress");
}

TEST_F(InstallManagerUpdate, AttachIsRetriedFiveTimesWithGrowingPauses) {
  use_tool_path();
  test::write_fake_tool(bin(), "open");
  install_old_manager();
  // Four refusals leave exactly the fifth and last attempt to succeed.
  write_hdiutil_refusing(4);
  std::string url = serve_image("a.dmg", {bundle_name});
  ASSERT_TRUE(install(url, sha_of("a.dmg")).ok());
  EXPECT_EQ(marker_of(location()), "new");

  std::vector<std::string> attach_lines;
  // Other log lines are left out, so the comparison covers only attempts, failures and the final
  // mount.
  for (const auto& line : log_lines()) {
    if (line.find("attach attempt") != std::string::npos || line.find("mounted on") != std::string::npos)
      attach_lines.push_back(line);
  }
  std::vector<std::string> expected;
  for (int n = 1; n <= 5; ++n) {
    expected.push_back("INFO install_app_bundle_from_dmg: hdiutil attach attempt " + std::to_string(n));
    // Attempts 1 to 4 each leave a warning with the trimmed text of the tool; attempt 5 succeeds
    // and leaves none.
    if (n < 5)
      expected.push_back("WARN install_app_bundle_from_dmg: attach attempt " + std::to_string(n) +
                         " failed: hdiutil: attach failed - Resource temporarily unavailable (" +
                         std::to_string(n) + ")");
  }
  expected.push_back("INFO install_app_bundle_from_dmg: mounted on attempt 5");
  EXPECT_EQ(attach_lines, expected);
}

TEST_F(InstallManagerUpdate, AnImageThatNeverAttachesFailsAfterFiveAttempts) {
  use_tool_path();
  install_old_manager();
  // Far more refusals than there are attempts, so it is the installer that gives up.
  write_hdiutil_refusing(99);
  std::string url = serve_image("a.dmg", {bundle_name});
  const std::string size = std::to_string(served("a.dmg").size());

  auto installed = install(url, sha_of("a.dmg"));
  ASSERT_FALSE(installed.ok());
  // The number in brackets comes from the script's counter, so 5 shows that the error of the last
  // attempt is the one reported.
  EXPECT_EQ(installed.error(),
            "failed to mount update image (" + size +
                " bytes) after retries: hdiutil: attach failed - Resource temporarily unavailable (5)");
  EXPECT_EQ(log_lines().back(), "ERROR install_app_bundle_from_dmg: all attach attempts failed (" + size +
                                    " bytes): hdiutil: attach failed - Resource temporarily unavailable (5)");
  EXPECT_FALSE(fs::exists(mount_point()));
  EXPECT_EQ(marker_of(location()), "old");
  // A failed install gives up its claim, so the update can be tried again in the same process.
  EXPECT_FALSE(MANAGER_UPDATE_RUNNING);

  // Calls: clear (detach -force), then attach 1, and before each later attach a forced detach.
  std::vector<std::string> calls = hdiutil_calls();
  // One detach and one attach for the first attempt, then the same pair for each of the four
  // retries: 2 + 4 * 2 = 10.
  ASSERT_EQ(calls.size(), 10u);
  const std::string attach_args = "attach -nobrowse -noverify -noautoopen -owners off -mountpoint " +
                                  mount_point() + " " + (update_dir() / "a.dmg").string();
  // Each recorded line starts with the time, so the text after the first space is the arguments.
  EXPECT_EQ(calls[0].substr(calls[0].find(' ') + 1), "detach -force -quiet " + mount_point());
  long previous_attach = 0;
  for (int n = 1; n <= 5; ++n) {
    // Attach n is at index 2n - 1, that is 1, 3, 5, 7 and 9. The detach before it is at 2n - 2, so
    // attempt 3 has its detach at index 4 and its attach at 5.
    const std::string& call = calls[2 * n - 1];
    EXPECT_EQ(call.substr(call.find(' ') + 1), attach_args);
    long at = std::stol(call.substr(0, call.find(' ')));
    if (n > 1) {
      const std::string& detach = calls[2 * n - 2];
      EXPECT_EQ(detach.substr(detach.find(' ') + 1), "detach -force -quiet " + mount_point());
      // The times are taken when each attach starts, so the gap also includes the failed call and
      // the detach. It can only be checked as a lower limit.
      EXPECT_GE(at - previous_attach, attach_retry_pause(n).count()) << "before attempt " << n;
    }
    previous_attach = at;
  }
}

TEST_F(InstallManagerUpdate, AnImageWithoutAnAppIsDetachedAndChangesNothing) {
  use_tool_path();
  install_old_manager();
  // `Kestrune.ap` just misses the ending, so a loose match would take it for the application.
  std::string url = serve_image("plain.dmg", {}, {"README.txt", "Kestrune.ap"});
  auto installed = install(url, sha_of("plain.dmg"));
  EXPECT_EQ(installed.error(), "no application found in the update image");
  // The volume is detached on the failure path too, with the failed result noted in the log.
  EXPECT_EQ(log_lines().back(), "INFO install_app_bundle_from_dmg: detached, result_ok=false");
  EXPECT_FALSE(fs::exists(mount_point()));
  EXPECT_EQ(marker_of(location()), "old");
  expect_only_the_app_beside_location();
  EXPECT_FALSE(MANAGER_UPDATE_RUNNING);
}

TEST_F(InstallManagerUpdate, TheFirstAppInListingOrderIsInstalled) {
  use_tool_path();
  test::write_fake_tool(bin(), "open");
  // Nothing is refused here; the script is used only because it records the listing.
  write_hdiutil_refusing(0);
  std::string url = serve_image("two.dmg", {"First.app", "Second.APP"});
  ASSERT_TRUE(install(url, sha_of("two.dmg")).ok());

  std::string first;
  std::ifstream listing(bin() / "listing");
  // The order of a directory scan depends on the file system, so the expected bundle is read from
  // the recorded listing. `Second.APP` counts as an application as well, in spite of its capitals.
  for (std::string name; std::getline(listing, name);) {
    if (name == "First.app" || name == "Second.APP") {
      first = name;
      break;
    }
  }
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(marker_of(location()), first);
}

TEST_F(InstallManagerUpdate, AFailedCopyLeavesTheOldAppInPlace) {
  install_old_manager();
  std::string url = serve_image("a.dmg", {bundle_name});
  // Copies part of the bundle, then fails.
  test::write_script(bin() / "ditto",
                     "#!/bin/sh\nmkdir -p \"$2/Contents\" && echo partial > \"$2/Contents/x\"\nexit 3\n");
  // The first case has a tool that starts and fails, the second has no tool to start. The order is
  // fixed, because the script is deleted for the second case.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {tool_path(), "failed to copy the new app into Applications"},
      {path_without("ditto"), "failed to copy the new app: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The script in bin() has to go, so that no ditto is left to be found there.
    if (c.error.find("No such") != std::string::npos) fs::remove(bin() / "ditto");
    setenv("PATH", c.path.c_str(), 1);
    auto installed = install(url, sha_of("a.dmg"));
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(marker_of(location()), "old");
    expect_only_the_app_beside_location();
    EXPECT_FALSE(fs::exists(mount_point()));
    EXPECT_EQ(log_lines().back(), "INFO install_app_bundle_from_dmg: detached, result_ok=false");
    // After a failed install this process keeps running.
    EXPECT_TRUE(exits.statuses.empty());
  }
}

TEST_F(InstallManagerUpdate, ANewInstallationWorksWithoutAnOldOne) {
  use_tool_path();
  test::write_fake_tool(bin(), "open");
  std::string url = serve_image("a.dmg", {bundle_name});
  ASSERT_TRUE(install(url, sha_of("a.dmg")).ok());
  EXPECT_EQ(marker_of(location()), "new");
  // With nothing at the location beforehand, the step that removes an old application must not be
  // logged.
  for (const auto& line : log_lines()) EXPECT_EQ(line.find("removing existing"), std::string::npos) << line;
}

TEST_F(InstallManagerUpdate, RelaunchFailureLeavesTheNewAppInstalledAndThisOneRunning) {
  install_old_manager();
  std::string url = serve_image("a.dmg", {bundle_name});
  // The second argument is the bundle path, after `-n`. The leading blanks must be trimmed from
  // the error.
  test::write_script(bin() / "open",
                     "#!/bin/sh\necho \"  Unable to find application named '$2'\" >&2\nexit 1\n");
  // Says nothing on failure, so the error has to be made from the exit status.
  test::write_script(bin() / "silent-open" / "open", "#!/bin/sh\nexit 7\n");
  struct Case {
    std::string path, error;
  } cases[] = {
      {path_without("open").substr(bin().string().size() + 1), "No such file or directory"},
      {tool_path(), "Unable to find application named '" + location().string() + "'"},
      {(bin() / "silent-open").string() + ":" + tool_path(), "open exited with status 7"},
  };
  for (const auto& c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    // By this point the swap is done, so each round fails after replacing the application. The
    // next round can start only because the failure released the claim.
    EXPECT_EQ(install(url, sha_of("a.dmg")).error(), "failed to relaunch the updated app: " + c.error);
    EXPECT_EQ(marker_of(location()), "new");
    EXPECT_TRUE(exits.statuses.empty());
    EXPECT_FALSE(MANAGER_UPDATE_RUNNING);
  }
}

TEST_F(InstallManagerUpdate, DownloadFailuresWriteNothing) {
  use_tool_path();
  install_old_manager();
  fs::create_directories(update_dir());
  // A file from an earlier update, which shows whether a failed download disturbs the work folder.
  std::ofstream(update_dir() / "earlier.dmg") << "kept";
  std::string url = serve_image("a.dmg", {bundle_name});
  std::string sha = sha_of("a.dmg");
  // An empty digest is a mismatch here, since installing needs one, and a trailing space is not
  // trimmed. Nothing answers on the last address, so its error goes on with a reason that is not
  // fixed here.
  struct Case {
    std::string url, sha, error;
  } cases[] = {
      {http_.url("/m/missing.dmg"), sha, "update download returned status 404 Not Found"},
      {url, "", "update integrity check failed (SHA-256 mismatch)"},
      {url, sha + " ", "update integrity check failed (SHA-256 mismatch)"},
      {"http://127.0.0.1:1/a.dmg", sha, "update download request failed: "},
  };
  for (const auto& c : cases) {
    auto installed = install(c.url, c.sha);
    ASSERT_FALSE(installed.ok());
    // Compares only as many characters as the expected text has, which lets the connection error
    // end in any reason.
    EXPECT_EQ(installed.error().substr(0, c.error.size()), c.error) << c.url;
    EXPECT_FALSE(MANAGER_UPDATE_RUNNING);
  }
  EXPECT_EQ(test::slurp((update_dir() / "earlier.dmg").string()), "kept");
  // The image was downloaded in the two digest cases, but the digest is checked before the file is
  // written.
  EXPECT_FALSE(fs::exists(update_dir() / "a.dmg"));
  EXPECT_EQ(marker_of(location()), "old");
}

TEST_F(InstallManagerUpdate, AWorkFolderThatIsALinkIsNeitherEmptiedNorUsed) {
  use_tool_path();
  fs::path elsewhere = home() / "elsewhere";
  fs::create_directories(elsewhere / "update");
  std::ofstream(elsewhere / "update" / "keep") << "mine";
  // The link takes the place of the parent of the work folder. Following it would lead to
  // `elsewhere/update`, where `keep` shows whether anything was touched.
  fs::create_directory_symlink(elsewhere, temp() / "kestrune-manager");
  std::string url = serve_image("a.dmg", {bundle_name});
  auto installed = install(url, sha_of("a.dmg"));
  EXPECT_EQ(installed.error(), "failed to create update directory: " +
                                   (temp() / "kestrune-manager").string() + " is a symbolic link");
  EXPECT_EQ(test::slurp((elsewhere / "update" / "keep").string()), "mine");
}

TEST_F(InstallManagerUpdate, ASecondCallWhileOneRunsIsRefusedAndTheFlagClearsAfterAFailure) {
  use_tool_path();
  // `arrived` tells the test that the first install is in the middle of its download; `release`
  // lets that download finish. This gives a fixed overlap without sleeping.
  std::promise<void> arrived, release;
  std::shared_future<void> released = release.get_future().share();
  http_.server().Get("/slow.dmg", [&](const httplib::Request&, httplib::Response& response) {
    arrived.set_value();
    released.wait();
    response.status = 404;
  });

  std::string url = serve_image("a.dmg", {bundle_name});
  std::string sha = sha_of("a.dmg");

  auto first = std::async(std::launch::async, [&] { return install(http_.url("/slow.dmg"), "00"); });
  // The first install now holds the claim. Calling the second one earlier could let it win.
  arrived.get_future().wait();
  // The address and digest are good, so only the running update can be the cause of the refusal.
  EXPECT_EQ(install(url, sha).error(), "an update is already in progress");
  EXPECT_EQ(log_lines().back(),
            "WARN install_manager_update: another update is already in progress — ignoring duplicate call");
  // This has to come before first.get(), which would otherwise wait for a download that is waiting
  // for the release.
  release.set_value();
  EXPECT_EQ(first.get().error(), "update download returned status 404 Not Found");

  // The failure released the claim, so the next call runs (and fails on its own digest).
  EXPECT_EQ(install(http_.url("/m/a.dmg"), "ff").error(), "update integrity check failed (SHA-256 mismatch)");
  // The start line is the last one, so a digest mismatch adds no log line of its own.
  EXPECT_EQ(log_lines().back().rfind("INFO install_manager_update: start url=" + http_.url("/m/a.dmg"), 0),
            0u);
}

TEST(ChooseUpdateFilename, UsesTheArgumentUnlessItIsBlankOrNotOneName) {
  const std::string url = "https://x.test/dl/KA-0.5.0.dmg?sig=1";
  // Blank means whitespace only; an accepted name keeps its outer spaces. A name with a slash, `.`
  // or `..` would not be a single file in the work folder and gives way to the name from the
  // address, while `...` is an ordinary file name.
  struct Case {
    std::string filename, expected;
  } cases[] = {
      {"", "KA-0.5.0.dmg"},        {"   ", "KA-0.5.0.dmg"},
      {"\t\n", "KA-0.5.0.dmg"},    {" my update.dmg ", " my update.dmg "},
      {"a/b.dmg", "KA-0.5.0.dmg"}, {".", "KA-0.5.0.dmg"},
      {"..", "KA-0.5.0.dmg"},      {"...", "..."},
      {"x.dmg", "x.dmg"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_update_filename(c.filename, url), c.expected) << c.filename;
  // The address ends in a slash and offers no name, so the default is used.
  EXPECT_EQ(choose_update_filename("", "https://x.test/dl/"), "KestruneAudioManager-update");
}

// The whole path through the command line: served image, real stand-in tools, relaunch through
// `open -n`, and the process ending with status 0.
TEST_F(InstallManagerUpdate, ThroughTheCliTheOldProcessEndsWithStatusZero) {
  install_old_manager();
  std::string url = serve_image("KA.dmg", {bundle_name});
  std::string sha = sha_of("KA.dmg");
  std::string env = "HOME=" + test::shell_quote(home().string()) +
                    " TMPDIR=" + test::shell_quote(temp().string()) +
                    " PATH=" + test::shell_quote(test::tools_dir.string() + ":" + getenv("PATH")) +
                    " KA_TEST_INSTALL_LOCATION=" + test::shell_quote(location().string());

  auto started = std::chrono::steady_clock::now();
  auto run = test::run_program(
      KA_SELFUPDATE_CLI_PATH,
      {"invoke", "install_manager_update",
       Json{{"url", url}, {"expectedSha256", sha}, {"filename", "Manager 0.5.0.dmg"}, {"onProgress", nullptr}}
           .dump()},
      env);
  auto elapsed = std::chrono::steady_clock::now() - started;

  EXPECT_EQ(run.status, 0) << run.err;
  // The process ends before a result is printed, so standard output stays empty.
  EXPECT_EQ(run.out, "");
  EXPECT_GE(elapsed, relaunch_grace);
  EXPECT_EQ(marker_of(location()), "new");
  EXPECT_TRUE(fs::exists(update_dir() / "Manager 0.5.0.dmg"));
  // Progress goes to standard error, even with no callback given.
  EXPECT_NE(run.err.find("progress: {\"percent\":100.0"), std::string::npos) << run.err;

  std::vector<std::string> lines = log_lines();
  // An assertion and not an expectation, because the code below reads lines[5].
  ASSERT_EQ(lines.size(), 15u) << run.err;
  EXPECT_EQ(lines.front(),
            "INFO install_manager_update: start url=" + url + " sha=" + sha + " filename=Manager 0.5.0.dmg");
  EXPECT_EQ(lines.back(), "INFO install_manager_update: exiting old instance");

  // The new instance was told which process it replaces: the old one, named in the mount point.
  std::smatch pid;
  // The mount point was made in the child process, so its trailing number is the id of the old
  // instance.
  ASSERT_TRUE(std::regex_search(lines[5], pid, std::regex("kestrune-manager-mnt-([0-9]+)$"))) << lines[5];
  // The new application writes the id it was given into this file, possibly after the old process
  // has ended, hence the wait.
  EXPECT_EQ(test::wait_for_file(home() / "started-new"), pid[1].str());
}

// Killed at each rename of the swap, before or after it: the install location always holds a
// whole application, the old or the new one, never nothing.
TEST_F(InstallManagerUpdate, AKillDuringTheSwapLeavesAWholeAppUnderTheName) {
  std::string url = serve_image("KA.dmg", {bundle_name});
  std::string sha = sha_of("KA.dmg");
  const std::string args =
      Json{{"url", url}, {"expectedSha256", sha}, {"filename", ""}, {"onProgress", nullptr}}.dump();
  for (const char* when : {"KA_CRASH_AT_RENAME", "KA_CRASH_AFTER_RENAME"}) {
    for (int rename = 1; rename <= 2; ++rename) {
      // A previous round may have left the new application in place, so each round begins with the
      // old one again.
      install_old_manager();
      // The preloaded library does the killing. An address sanitizer build refuses to start when
      // another library is loaded ahead of its runtime, unless the link order check is turned off.
      std::string env =
          "HOME=" + test::shell_quote(home().string()) + " TMPDIR=" + test::shell_quote(temp().string()) +
          " PATH=" + test::shell_quote(test::tools_dir.string() + ":" + getenv("PATH")) +
          " KA_TEST_INSTALL_LOCATION=" + test::shell_quote(location().string()) +
          " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + test::shell_quote(KA_CRASH_LIB) + " " +
          when + "=" + std::to_string(rename);
      auto run = test::run_program(KA_SELFUPDATE_CLI_PATH, {"invoke", "install_manager_update", args}, env);
      const std::string marker = marker_of(location());
      // Either version is correct, depending on where the kill fell; the marker only has to belong
      // to one of them.
      EXPECT_TRUE(marker == "old" || marker == "new") << when << "=" << rename << ": '" << marker << "'";
    }
  }
}

// The manual path: the image is saved and opened, nothing installed.
class DownloadAndOpen : public test::SelfUpdateBench {
 protected:
  void SetUp() override {
    // The base set-up goes first, since the search path and bin() used below belong to the bench.
    SelfUpdateBench::SetUp();
    use_tool_path();
    test::write_fake_tool(bin(), "open");
  }
  Result<std::string> download(const std::string& url, const std::string& sha,
                               const std::string& filename = "") {
    // No exit handle is passed: on this route the running program stays open.
    return download_and_open_manager_update({url, sha, filename, [](const Json&) {}}, places());
  }
};

TEST_F(DownloadAndOpen, SavesTheImageAndOpensIt) {
  const std::string url = serve_bytes("KA-0.5.0.dmg", "image bytes");
  std::string upper = hex_sha256("image bytes");
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  const std::string expected_path = (update_dir() / "KA-0.5.0.dmg").string();

  // Unlike the automatic install, this route accepts an empty digest and then skips the
  // comparison. A digest that is given still counts, in either letter case.
  for (const std::string& sha : {std::string(), upper}) {
    // Without this the second round could read the arguments recorded in the first and pass
    // without a new call.
    fs::remove(bin() / "open.args");
    auto saved = download(url, sha);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, expected_path);
    EXPECT_EQ(test::slurp(expected_path), "image bytes");
    EXPECT_EQ(test::wait_for_args(bin(), "open"), expected_path + "\n");
  }
  // The manual route leaves no claim behind, and the next line shows that it writes nothing to the
  // update log.
  EXPECT_FALSE(MANAGER_UPDATE_RUNNING);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(DownloadAndOpen, KeepsEarlierImagesAndOverwritesOneOfTheSameName) {
  fs::create_directories(update_dir());
  std::ofstream(update_dir() / "older.dmg") << "older";
  ASSERT_TRUE(download(serve_bytes("a.dmg", "first"), "", "Manager.dmg").ok());
  // The same name with other content: the later image replaces the earlier one, while `older.dmg`
  // is left alone.
  ASSERT_TRUE(download(serve_bytes("b.dmg", "second"), "", "Manager.dmg").ok());
  EXPECT_EQ(test::slurp((update_dir() / "Manager.dmg").string()), "second");
  EXPECT_EQ(test::slurp((update_dir() / "older.dmg").string()), "older");
  test::wait_for_args(bin(), "open");
}

TEST_F(DownloadAndOpen, FailuresNameTheirStep) {
  const std::string url = serve_bytes("a.dmg", "bytes");
  EXPECT_EQ(download(url, "00").error(), "update integrity check failed (SHA-256 mismatch)");
  EXPECT_FALSE(fs::exists(update_dir() / "a.dmg"));
  EXPECT_EQ(download(http_.url("/m/none.dmg"), "").error(), "update download returned status 404 Not Found");

  // A folder without tools as the whole search path, so `open` cannot be started.
  setenv("PATH", (home() / "empty").c_str(), 1);
  EXPECT_EQ(download(url, "").error(), "failed to open installer: No such file or directory");
  // The image was saved before the opener failed, so the user can still open it by hand.
  EXPECT_EQ(test::slurp((update_dir() / "a.dmg").string()), "bytes");

  // A work folder that is not a folder.
  fs::remove_all(temp() / "kestrune-manager");
  // A plain file under the folder's name makes creating the work folder fail, which happens before
  // the missing opener could matter.
  std::ofstream(temp() / "kestrune-manager") << "in the way";
  EXPECT_EQ(download(url, "").error().rfind("failed to create update directory: ", 0), 0u);
}

// Without a fixed temporary folder, TMPDIR is taken as given, even when it does not exist yet.
TEST(UpdateFolder, FollowsTmpdirAsGivenAndRefusesOneThatIsNotText) {
  const char* old = getenv("TMPDIR");
  // The value is copied, because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/nonexistent/ka-tmp", 1);
  // An empty argument means that no temporary folder is fixed, so TMPDIR decides.
  auto missing = update_folder({});
  setenv("TMPDIR", "/tmp/odd-\xFF", 1);
  auto odd = update_folder({});
  // The variable is restored before the assertions, since a failing one leaves the test at once
  // and later tests would see the wrong folder. A variable that was not set is removed again
  // instead of being left empty.
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  ASSERT_TRUE(missing.ok()) << missing.error();
  // The path is only put together here; a missing folder is not an error at this point.
  EXPECT_EQ(*missing, "/nonexistent/ka-tmp/kestrune-manager/update");
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "failed to create update directory: TMPDIR is not valid UTF-8 text");
}

}  // namespace
}  // namespace ka
