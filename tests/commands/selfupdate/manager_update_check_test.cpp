/*
 * Checks how a version text is read and how the update check combines two endpoints into one
 * answer. A local server, UpdateService, plays both endpoints and records the requests it gets, so
 * a test can check the answer and also whether the second endpoint was asked. check() runs the
 * real check against it, and dump() flattens the result to text for comparison. The remaining
 * tests cover addresses that cannot be used, answers that are too large, and the same check
 * through the command line.
 */
#include "commands/selfupdate/manager_update_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "commands/base/semver.h"
#include "support/http_server.h"
#include "support/run_cli.h"
#include "support/test_home.h"

namespace ka {
namespace {

TEST(ParseSemver, KeepsOnlyPlainNumbersAndTakesTheFirstThree) {
  // The text is split at dots, parts that are not plain 32-bit numbers are dropped, and the first
  // three left are used, with zeros filling the rest. So `release-1.2.3` loses `release-1` and
  // gives 2, 3, 0, and `1..3` loses its empty part and gives 1, 3, 0. One leading plus is
  // accepted, two are not, and neither is a space. 4294967295 is the largest value that fits;
  // 4294967296 is dropped like a word.
  struct Case {
    const char* text;
    VersionTriple expected;
  } cases[] = {
      {"1.2.3", {1, 2, 3}},    {"1.2", {1, 2, 0}},           {"1.2.3-beta", {1, 2, 0}},
      {"1..3", {1, 3, 0}},     {"release-1.2.3", {2, 3, 0}}, {"0.4.3.9", {0, 4, 3}},
      {"", {0, 0, 0}},         {"+1.+2.3", {1, 2, 3}},       {"4294967295.4294967296.7", {4294967295u, 7, 0}},
      {"1. 2.3", {1, 3, 0}},   {"++1.2", {2, 0, 0}},         {"-1.2", {2, 0, 0}},
      {"01.002.3", {1, 2, 3}}, {"a.b.c", {0, 0, 0}},         {"99999999999999999999.1", {1, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_semver(c.text), c.expected) << c.text;
  }
  EXPECT_FALSE(is_newer_version("0.4.3", "0.4.3"));
  // The fourth number is not read, so both sides are 0, 4, 3 and neither is newer.
  EXPECT_FALSE(is_newer_version("0.4.3.1", "0.4.3"));
  // `0-beta` is dropped and replaced by a filled-in zero, which gives 0, 5, 0.
  EXPECT_TRUE(is_newer_version("0.5.0-beta", "0.4.3"));
  // Dropping `release-0` shifts the rest to 4, 3, 0, which is greater than 0, 4, 3.
  EXPECT_TRUE(is_newer_version("release-0.4.3", "0.4.3"));
  // Compared as numbers, 10 is greater than 9; compared as text it would be smaller.
  EXPECT_TRUE(is_newer_version("0.10.0", "0.9.9"));
}

struct Reply {
  int status;
  std::string body;
};

// The two endpoints of the maker's service, each answering as a test says (nothing: 404).
class UpdateService {
 public:
  // The handlers read `latest` and `older` at the time of each request, so a test can change the
  // replies after the server has started.
  UpdateService() {
    http_.server().Get("/api/manager/latest",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         answer(latest, request, response);
                       });
    http_.server().Get("/api/plugins/manager-version",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         answer(older, request, response);
                       });
  }
  std::string base() const { return http_.url(""); }
  std::vector<std::string> requests() {
    // Requests are recorded on the server's threads while the test reads them, so a copy is
    // returned under the lock.
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool older_asked() {
    // Goes through requests(), which takes the lock itself; locking here as well would lock the
    // same mutex twice on one thread.
    for (const auto& r : requests())
      if (r.rfind("/api/plugins/manager-version", 0) == 0) return true;
    return false;
  }

  // Not covered by the mutex: set these only while no request is running.
  std::optional<Reply> latest, older;

 private:
  void answer(const std::optional<Reply>& reply, const httplib::Request& request,
              httplib::Response& response) {
    {
      std::lock_guard lock(mutex_);
      std::string target = request.path;
      // Only the platform parameter is recorded, so the expected targets stay short.
      if (request.has_param("platform")) target += "?platform=" + request.get_param_value("platform");
      requests_.push_back(target);
    }
    response.status = reply ? reply->status : 404;
    response.set_content(reply ? reply->body : "", "application/json");
  }

  test::HttpServer http_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

UpdateCheckSettings test_settings() {
  // 0.4.3 is the version that offers are compared with. The address is the fallback when the older
  // endpoint offers a version without a download address.
  return {"0.4.3", "https://example.test/download", std::chrono::seconds(30)};
}

Result<std::optional<ManagerUpdateInfo>> check(UpdateService& service, const std::string& suffix = "") {
  return check_manager_update(service.base() + suffix, "macos-arm64", test_settings());
}

std::string dump(const Result<std::optional<ManagerUpdateInfo>>& result) {
  // Three outcomes share one text form: a failed check, a check that found nothing newer, and an
  // offer as JSON.
  if (!result) return "error: " + result.error();
  // The first star opens the Result and the second the optional inside it.
  return *result ? to_json(**result).dump() : "null";
}

TEST(CheckManagerUpdate, AnswersFromEitherEndpointAsTheServiceSays) {
  // A newer offer for the older endpoint. Where the expected answer is still `null`, it shows that
  // this endpoint was not consulted.
  const std::string older_050 =
      R"({"latestVersion":"0.5.0","downloadUrl":"https://x.test/page","releaseNotes":"n"})";
  struct Case {
    const char* what;
    // The newest-release endpoint decides when it gives a version text and a non-empty download
    // address, even if that version is not newer. Anything else, such as a bad status, a body that
    // is not JSON or a version of the wrong type, passes the question to the older endpoint.
    std::optional<Reply> latest, older;
    // An offer can be installed automatically only when it has a digest. The file name is the last
    // part of the address path without the query, so `KA-0.5.0.dmg?t=1` gives `KA-0.5.0.dmg`,
    // while a path ending in a slash gives the default name. Offers from the older endpoint carry
    // neither digest nor file name. Empty release notes stay empty, but missing or non-text ones
    // become null.
    std::string expected;
    bool older_asked;
  } cases[] = {
      {"newer release with digest",
       Reply{
           200,
           R"({"release":{"version":"0.5.0","downloadUrl":"https://x.test/m/KA-0.5.0.dmg?t=1","sha256":"AB12","releaseNotes":"fixes"}})"},
       std::nullopt,
       R"({"version":"0.5.0","downloadUrl":"https://x.test/m/KA-0.5.0.dmg?t=1","sha256":"AB12","filename":"KA-0.5.0.dmg","releaseNotes":"fixes","canAutoInstall":true})",
       false},
      {"newer release without digest",
       Reply{200, R"({"release":{"version":"0.5.0","downloadUrl":"https://x.test/KA.dmg","sha256":""}})"},
       std::nullopt,
       R"({"version":"0.5.0","downloadUrl":"https://x.test/KA.dmg","sha256":"","filename":"KA.dmg","releaseNotes":null,"canAutoInstall":false})",
       false},
      {"same version", Reply{200, R"({"release":{"version":"0.4.3","downloadUrl":"https://x.test/a.dmg"}})"},
       Reply{200, older_050}, "null", false},
      {"fourth field ignored",
       Reply{200, R"({"release":{"version":"0.4.3.1","downloadUrl":"https://x.test/a"}})"},
       Reply{200, older_050}, "null", false},
      {"release download address empty", Reply{200, R"({"release":{"version":"0.5.0","downloadUrl":""}})"},
       Reply{200, older_050},
       R"({"version":"0.5.0","downloadUrl":"https://x.test/page","sha256":"","filename":"","releaseNotes":"n","canAutoInstall":false})",
       true},
      {"release download address missing", Reply{200, R"({"release":{"version":"0.5.0","sha256":"ab"}})"},
       Reply{404, ""}, "null", true},
      {"version only at the top level",
       Reply{200, R"({"version":"0.9.0","downloadUrl":"https://x.test/a.dmg"})"}, Reply{404, ""}, "null",
       true},
      {"release version of the wrong type",
       Reply{200, R"({"release":{"version":5,"downloadUrl":"https://x.test/a"}})"}, Reply{404, ""}, "null",
       true},
      {"latest not JSON", Reply{200, "<html>"}, Reply{200, older_050},
       R"({"version":"0.5.0","downloadUrl":"https://x.test/page","sha256":"","filename":"","releaseNotes":"n","canAutoInstall":false})",
       true},
      {"500 then 404", Reply{500, "{}"}, Reply{404, "{}"}, "null", true},
      {"older without download address", Reply{503, ""}, Reply{200, R"({"latestVersion":"0.5.0"})"},
       R"({"version":"0.5.0","downloadUrl":"https://example.test/download","sha256":"","filename":"","releaseNotes":null,"canAutoInstall":false})",
       true},
      {"older with an empty download address", std::nullopt,
       Reply{200, R"({"latestVersion":"0.5.0","downloadUrl":"","releaseNotes":""})"},
       R"({"version":"0.5.0","downloadUrl":"","sha256":"","filename":"","releaseNotes":"","canAutoInstall":false})",
       true},
      {"older not newer", std::nullopt, Reply{200, R"({"latestVersion":"0.4.3"})"}, "null", true},
      {"older version empty", std::nullopt, Reply{200, R"({"latestVersion":""})"}, "null", true},
      {"older version not a string", std::nullopt, Reply{200, R"({"latestVersion":1})"}, "null", true},
      {"older body not JSON", std::nullopt, Reply{200, "nope"},
       "error: failed to parse version response: [json.exception.parse_error.101] parse error at line 1, "
       "column 2: "
       "syntax error while parsing value - invalid literal; last read: 'no'",
       true},
      {"numeric release notes",
       Reply{
           200,
           R"({"release":{"version":"1.0.0","downloadUrl":"https://x.test/b.dmg","sha256":"ff","releaseNotes":7}})"},
       std::nullopt,
       R"({"version":"1.0.0","downloadUrl":"https://x.test/b.dmg","sha256":"ff","filename":"b.dmg","releaseNotes":null,"canAutoInstall":true})",
       false},
      {"empty release notes and a folder address",
       Reply{
           200,
           R"({"release":{"version":"0.5.0-beta","downloadUrl":"https://x.test/dl/?f=a.dmg","releaseNotes":""}})"},
       std::nullopt,
       R"({"version":"0.5.0-beta","downloadUrl":"https://x.test/dl/?f=a.dmg","sha256":"","filename":"KestruneAudioManager-update","releaseNotes":"","canAutoInstall":false})",
       false},
  };
  for (const auto& c : cases) {
    // A new service for each case, so its request list holds only the requests of that case.
    UpdateService service;
    service.latest = c.latest;
    service.older = c.older;
    EXPECT_EQ(dump(check(service)), c.expected) << c.what;
    EXPECT_EQ(service.older_asked(), c.older_asked) << c.what;
    EXPECT_EQ(service.requests().front(), "/api/manager/latest?platform=macos-arm64") << c.what;
  }
}

TEST(CheckManagerUpdate, TrailingSlashesOnTheBaseAreDropped) {
  for (const char* suffix : {"", "/", "//", "///"}) {
    UpdateService service;
    // A failing first endpoint makes the check go on to the second, so both addresses are built
    // from the base under test.
    service.latest = Reply{500, ""};
    EXPECT_EQ(dump(check(service, suffix)), "null") << suffix;
    // A slash left over from the base would give a path like `//api/manager/latest`, which matches
    // neither route and would not be recorded. The older endpoint is asked without a platform.
    EXPECT_EQ(service.requests(), (std::vector<std::string>{"/api/manager/latest?platform=macos-arm64",
                                                            "/api/plugins/manager-version"}))
        << suffix;
  }
}

TEST(CheckManagerUpdate, OnlyAnUnreachableOlderEndpointFails) {
  std::string base;
  {
    // The server is gone at the end of this block, which leaves an address where nothing answers.
    test::HttpServer gone;
    base = gone.url("");
  }
  auto result = check_manager_update(base, "macos-arm64", test_settings());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("version check request failed: ", 0), 0u) << result.error();
  EXPECT_GT(result.error().size(), std::string("version check request failed: ").size());
}

class CheckManagerUpdateSchemes : public test::TempHome {};

// Like the downloads, the check speaks http and https only: a file:// base is never read.
TEST_F(CheckManagerUpdateSchemes, AFileBaseIsRefused) {
  std::filesystem::create_directories(home() / "api/plugins");
  // The file sits exactly where the older endpoint's path would lead, with a very high version, so
  // reading it would produce an offer instead of an error.
  std::ofstream(home() / "api/plugins/manager-version") << R"({"latestVersion":"99.0.0"})";
  auto result = check_manager_update("file://" + home().string(), "macos-arm64", test_settings());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind("version check request failed: ", 0), 0u) << result.error();
}

TEST(CheckManagerUpdate, AnOversizedAnswerIsNoAnswer) {
  UpdateService service;
  // 17 MiB is 17825792 bytes, above the limit of 16777216. The first oversized answer only moves
  // the check on; the second, from the older endpoint, becomes the error.
  service.latest = Reply{200, std::string(17u << 20, ' ')};
  service.older = service.latest;
  EXPECT_EQ(dump(check(service)), "error: version check request failed: response larger than 16777216 bytes");
  EXPECT_TRUE(service.older_asked());
}

TEST(CheckManagerUpdate, AnswersThroughTheCli) {
  UpdateService service;
  service.latest =
      Reply{200, R"({"release":{"version":"0.6.1","downloadUrl":"http://127.0.0.1/m/u.dmg","sha256":"00"}})"};
  // The trailing slash on the base has to be dropped on this route too.
  auto run = test::run_cli({"invoke", "check_manager_update",
                            Json{{"apiBase", service.base() + "/"}, {"platform", "macos-arm64"}}.dump()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      run.out,
      R"({"version":"0.6.1","downloadUrl":"http://127.0.0.1/m/u.dmg","sha256":"00","filename":"u.dmg","releaseNotes":null,"canAutoInstall":true})"
      "\n");

  // A release without a download address sends the check to the older endpoint, which has no reply
  // set and answers 404. Finding nothing is a success with the output `null`.
  service.latest = Reply{200, R"({"release":{"version":"0.4.3"}})"};
  run = test::run_cli(
      {"invoke", "check_manager_update", Json{{"apiBase", service.base()}, {"platform", "x"}}.dump()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
}

}  // namespace
}  // namespace ka
