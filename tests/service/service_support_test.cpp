// Support tickets, the manager endpoints, CORS, bad input, persistence and the request log.

#include <iostream>
#include <sstream>

#include "admin.h"
#include "crypto.h"
#include "service_fixture.h"

namespace ka::test {
namespace {

class Support : public ServiceTest {
 protected:
  // Returns the first ticket with exactly this subject from the list the token may see, or null if
  // there is none. Tests use the null to show that a ticket was dropped or belongs to someone
  // else.
  Json ticket_by_subject(const std::string& token, const std::string& subject) {
    Json tickets = json_of(get("/api/support", token))["tickets"];
    for (const auto& t : tickets)
      if (t["subject"] == subject) return t;
    return Json();
  }
};

TEST_F(Support, SeededTicketsHaveRepliesInEveryStatus) {
  start();
  Json tickets = json_of(get("/api/support", access_token()))["tickets"];
  std::set<std::string> statuses;
  for (const auto& t : tickets) {
    SCOPED_TRACE(t.dump());
    ASSERT_TRUE(t["id"].is_string() && t["subject"].is_string() && t["message"].is_string());
    ASSERT_FALSE(t["replies"].empty());
    for (const auto& r : t["replies"])
      EXPECT_TRUE(r["id"].is_string() && r["fromYou"].is_boolean() && r["createdAt"].is_string() &&
                  r["body"].is_string());
    // The set folds repeated statuses together, so any number of seeded tickets will do as long as
    // open, waiting and closed each occur and no other status does.
    statuses.insert(t["status"]);
  }
  EXPECT_EQ(statuses, (std::set<std::string>{"open", "waiting", "closed"}));
  EXPECT_EQ(get("/api/support")->status, 401);
}

// Takes one ticket through its states: open when sent, waiting after the maker's reply, open again
// after the user's. The ticket is fetched anew after each step, because the Json in hand is only a
// copy.
TEST_F(Support, NewTicketThenRepliesFromBothSides) {
  start();
  std::string token = access_token();
  auto sent = post("/api/support",
                   Json{{"category", "bug"},
                        {"subject", "  Crash on load  "},
                        {"message", "It crashes.\nEvery time."},
                        {"email", "demo@kestrune.audio"},
                        {"appVersion", "0.4.3"},
                        {"platform", "macos-arm64"}},
                   token);
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->status, 201) << sent->body;
  // Looked up without the spaces that were sent around the subject, so this finds the ticket only
  // if the service trimmed it. The line break inside the message must be kept.
  Json ticket = ticket_by_subject(token, "Crash on load");
  ASSERT_TRUE(ticket.is_object());
  EXPECT_EQ(ticket["status"], "open");
  EXPECT_EQ(ticket["message"], "It crashes.\nEvery time.");
  std::string id = ticket["id"];

  // The maker's side has no HTTP route in this test. The admin command works with the settings of
  // the running service, and its reply must show up in the next request.
  auto maker = service::run_admin_command(settings_, {"reply", id, "Fixed in the next build."});
  ASSERT_TRUE(maker) << maker.error();
  ticket = ticket_by_subject(token, "Crash on load");
  EXPECT_EQ(ticket["status"], "waiting");
  ASSERT_EQ(ticket["replies"].size(), 1u);
  EXPECT_EQ(ticket["replies"][0]["fromYou"], false);

  // This reply is trimmed too, and it has to come after the maker's in the list, as the index 1
  // below expects.
  ASSERT_EQ(post("/api/support/" + id + "/reply", Json{{"body", " Thanks! "}}, token)->status, 201);
  ticket = ticket_by_subject(token, "Crash on load");
  EXPECT_EQ(ticket["status"], "open");
  EXPECT_EQ(ticket["replies"][1]["fromYou"], true);
  EXPECT_EQ(ticket["replies"][1]["body"], "Thanks!");

  // Refused in turn: an unknown ticket, a reply of spaces only, and text with the byte 0xff, which
  // never occurs in valid UTF-8.
  EXPECT_FALSE(service::run_admin_command(settings_, {"reply", "999999", "Hello"}));
  EXPECT_FALSE(service::run_admin_command(settings_, {"reply", id, "   "}));
  EXPECT_FALSE(service::run_admin_command(settings_, {"reply", id, "bad \xff bytes"}));
  // The ticket list must still be served after the refused replies, so none of them may leave
  // something behind that can't be sent as JSON.
  EXPECT_EQ(get("/api/support", token)->status, 200);
}

// An id that is no number gets the same 404 as a number that isn't found. Blank text, text that is
// too long and an unknown category give 400.
TEST_F(Support, TicketsOfOthersAndBadTicketsAreRefused) {
  start();
  std::string token = access_token();
  struct Case {
    std::string path;
    Json body;
    int status;
  } cases[] = {
      {"/api/support/424242/reply", Json{{"body", "hi"}}, 404},
      {"/api/support/abc/reply", Json{{"body", "hi"}}, 404},
      {"/api/support/1001/reply", Json{{"body", "   "}}, 400},
      {"/api/support/1001/reply", Json{{"body", std::string(5001, 'x')}}, 400},
      {"/api/support", Json{{"subject", "   "}, {"message", "m"}}, 400},
      {"/api/support", Json{{"subject", std::string(151, 's')}, {"message", "m"}}, 400},
      {"/api/support", Json{{"subject", "s"}, {"message", "m"}, {"category", "rant"}}, 400},
  };
  for (const auto& c : cases) {
    auto res = post(c.path, c.body, token);
    ASSERT_TRUE(res);
    // Only the first 80 characters of the body are printed, which keeps the 5001-character case
    // from flooding the output.
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.dump().substr(0, 80);
    EXPECT_TRUE(json_of(res).contains("error"));
  }
  // 150 characters of a two-byte letter are within the limit.
  std::string accents;
  // Each letter takes two bytes in UTF-8, so the subject is 300 bytes long but 150 characters. A
  // limit counted in bytes would refuse it, while the 151 plain letters above are over by one
  // character.
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(post("/api/support", Json{{"subject", accents}, {"message", "m"}}, token)->status, 201);
}

TEST_F(Support, GuestsMayWriteButRobotsAreNotKept) {
  start();
  // No token is passed, so the email address in the body is what makes this ticket acceptable. The
  // next request leaves it out and gets 400.
  auto guest = post("/api/support", Json{{"subject", "Before buying"},
                                         {"message", "Is there a trial?"},
                                         {"email", "guest@example.com"},
                                         {"category", "question"}});
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->status, 201);
  EXPECT_EQ(post("/api/support", Json{{"subject", "s"}, {"message", "m"}})->status,
            400);  // no address to answer

  std::string token = access_token();
  // The filled-in "company" field marks the sender as a robot. The answer is the same 201 a real
  // ticket gets, so only the lookup below shows that nothing was kept.
  auto robot = post("/api/support",
                    Json{{"subject", "Cheap pills"}, {"message", "Buy"}, {"company", "Spam Inc"}}, token);
  EXPECT_EQ(robot->status, 201);
  EXPECT_TRUE(ticket_by_subject(token, "Cheap pills").is_null());
  EXPECT_TRUE(ticket_by_subject(token, "Before buying").is_null());  // not this account's
  // A token that is sent must be valid.
  EXPECT_EQ(post("/api/support", Json{{"subject", "s"}, {"message", "m"}}, std::string(64, 'b'))->status,
            401);
}

TEST_F(Support, ManagerEndpointsWithoutARelease) {
  start();
  Json latest = json_of(get("/api/manager/latest?platform=macos-arm64"));
  // The key must be present with a null value. Checking contains() first tells that apart from an
  // answer without the key, which would also read as null.
  EXPECT_TRUE(latest.contains("release"));
  EXPECT_TRUE(latest["release"].is_null());
  Json older = json_of(get("/api/plugins/manager-version"));
  // With no release configured, this endpoint still names a version and a download address, unlike
  // the null release above.
  EXPECT_EQ(older["latestVersion"], "0.4.3");
  EXPECT_TRUE(older["downloadUrl"].is_string());
}

TEST_F(Support, ManagerEndpointsWithAReleaseImage) {
  auto image = data_ / "supplied.dmg";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // start() hands the path to the service.
  std::ofstream(image, std::ios::binary) << "a disk image";
  settings_.manager_release.version = "0.5.0";
  settings_.manager_release.image = image;
  settings_.manager_release.release_notes = "Faster.";
  start();
  Json release = json_of(get("/api/manager/latest?platform=macos-arm64"))["release"];
  EXPECT_EQ(release["version"], "0.5.0");
  // The digest must be that of the file's exact content, and the download below has to return the
  // same bytes.
  EXPECT_EQ(release["sha256"], service::sha256_hex("a disk image"));
  EXPECT_EQ(release["releaseNotes"], "Faster.");
  auto download = get(local_path(release["downloadUrl"]));
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, "a disk image");
  // The supplied image is offered for the Mac only, so asking for Windows gives a null release and
  // not an error.
  EXPECT_TRUE(json_of(get("/api/manager/latest?platform=windows-x64"))["release"].is_null());
  Json older = json_of(get("/api/plugins/manager-version"));
  EXPECT_EQ(older["latestVersion"], "0.5.0");
  EXPECT_EQ(older["releaseNotes"], "Faster.");
}

TEST_F(Support, NewerManagerSwitchBuildsAnImageOfItsOwn) {
  // No version or image is set here. The switch alone must produce both, and the digest has to fit
  // the image it made.
  settings_.faults.newer_manager = true;
  start();
  Json release = json_of(get("/api/manager/latest?platform=macos-arm64"))["release"];
  EXPECT_EQ(release["version"], "0.5.0");
  auto image = get(local_path(release["downloadUrl"]));
  ASSERT_TRUE(image);
  EXPECT_EQ(service::sha256_hex(image->body), release["sha256"]);
  // The entry's path is searched for as plain text in the raw bytes, so the image needn't be
  // opened or mounted for this check.
  EXPECT_NE(image->body.find("Kestrune Audio Download Manager.app/Contents/Info.plist"), std::string::npos);
}

TEST_F(Support, BrowserOriginsOfThePageAreAnswered) {
  settings_.cors_origins = {"http://devbox.local:5173"};
  start();
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {{"app://main", true},
               {"http://127.0.0.1:5173", true},
               {"http://localhost:4173", true},
               {"http://devbox.local:5173", true},
               {"http://127.0.0.1.evil.example", false},
               {"https://evil.example", false}};
  for (const auto& c : cases) {
    httplib::Headers headers{{"Origin", c.origin},
                             {"Access-Control-Request-Method", "POST"},
                             {"Access-Control-Request-Headers", "authorization, content-type"}};
    auto preflight = client_->Options("/api/downloads/request", headers);
    ASSERT_TRUE(preflight) << c.origin;
    // The status is 204 for refused origins too. The refusal lies in the missing Allow-Origin
    // header, which get_header_value reports as an empty string, and a browser then blocks the
    // call.
    EXPECT_EQ(preflight->status, 204) << c.origin;
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "")
        << c.origin;
    if (c.allowed) {
      EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Authorization"),
                std::string::npos);
      EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Methods").find("POST"), std::string::npos);
    }
    // The answers themselves carry the header too, failures included.
    auto answer = client_->Get("/api/plugins/versions", httplib::Headers{{"Origin", c.origin}});
    // No token is sent, so 401 is expected. The header must be there even so, or a page from an
    // allowed origin couldn't read the error.
    EXPECT_EQ(answer->status, 401);
    EXPECT_EQ(answer->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin;
  }
}

// Bodies are kept as raw text because a Json value can't hold broken input. The cases cover
// cut-off JSON, valid JSON that isn't an object, fields that are missing or of the wrong type, and
// bytes that aren't UTF-8. Each must give a JSON error with a non-empty text.
TEST_F(Support, BadRequestsGetClearErrorsAndTheServiceGoesOn) {
  start();
  std::string token = access_token();
  struct Case {
    std::string path;
    std::string body;
    int status;
  } cases[] = {
      {"/api/auth/login", "{not json", 400},
      {"/api/auth/login", "[1, 2]", 400},
      {"/api/auth/login", "", 400},
      {"/api/auth/login", R"({"email": 1, "password": "x"})", 400},
      {"/api/auth/login", R"({"email": "demo@kestrune.audio"})", 400},
      {"/api/auth/refresh", R"({"refreshToken": null})", 400},
      {"/api/auth/refresh", "\"text\"", 400},
      {"/api/downloads/request", "{\"productId\": \"\xff\xfe\"}", 400},
      {"/api/support", "{\"subject\":", 400},
      {"/api/support/1001/reply", "nul", 400},
      {"/api/nothing/here", "{}", 404},
  };
  for (const auto& c : cases) {
    auto res = post_raw(c.path, c.body, token);
    ASSERT_TRUE(res) << c.path << " " << c.body;
    EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
    EXPECT_FALSE(json_of(res)["error"].get<std::string>().empty()) << c.path << " " << c.body;
  }
  // The platform is missing from the query, which is a bad request even though the product exists.
  EXPECT_EQ(get("/api/downloads/history?productId=prod-tape-echo", token)->status, 400);
  EXPECT_EQ(get("/no/such/page")->status, 404);
  // 2 << 20 is 2097152 bytes, or 2 MiB. The 413 shows that the size is refused as such, since a
  // blank body within the limit would be a 400 like the empty one above.
  EXPECT_EQ(post_raw("/api/auth/login", std::string(2 << 20, ' '))->status, 413);
  // The token from the start of the test still works, so none of the bad requests stopped the
  // service or ended the session.
  EXPECT_EQ(get("/api/plugins/versions", token)->status, 200);
}

TEST_F(Support, FailingRoutesAnswerTheirStatus) {
  // A route is matched as a whole path, or by its beginning if it ends in a star. The
  // manager-version route lies under /api/plugins, so neither entry touches it, and logging in
  // works as usual.
  settings_.faults.fail_routes = {{"/api/plugins/versions", 503}, {"/api/manager/*", 500}};
  start();
  std::string token = access_token();
  EXPECT_EQ(get("/api/plugins/versions", token)->status, 503);
  EXPECT_EQ(get("/api/manager/latest?platform=macos-arm64")->status, 500);
  EXPECT_EQ(get("/api/plugins/manager-version")->status, 200);
}

TEST_F(Support, DataAndSessionsSurviveARestart) {
  start();
  // The data folder is new, so the first start fills it. After restart() the same folder is found
  // in use and must not be seeded again, or the stored ticket and sessions could be lost.
  EXPECT_TRUE(service_->seeded());
  Json session = login();
  std::string token = session["accessToken"];
  ASSERT_EQ(post("/api/support", Json{{"subject", "Kept"}, {"message", "m"}}, token)->status, 201);
  restart();
  EXPECT_FALSE(service_->seeded());
  // The access token from before the restart is used again without a new login, so sessions must
  // be kept in the data folder and not just in memory.
  EXPECT_TRUE(ticket_by_subject(token, "Kept").is_object());
  EXPECT_EQ(post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}})->status, 200);
}

TEST_F(Support, RequestLogKeepsSecretsOut) {
  settings_.quiet = false;
  std::stringstream captured;
  // Standard output is redirected before start(), so everything the service prints from its
  // creation on goes into the string stream. Quiet has to be off, as SetUp turns it on.
  auto* old = std::cout.rdbuf(captured.rdbuf());
  start();
  Json session = login();
  std::string token = session["accessToken"];
  Json grant = json_of(post("/api/downloads/request",
                            Json{{"productId", "prod-air-lift"}, {"platform", "macos-arm64"}}, token));
  get(local_path(grant["url"]));
  post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
  // Stopping the service joins its thread, so the last log lines are written and nothing uses the
  // stream any more. Only then is the old buffer put back and the text read.
  service_.reset();
  std::cout.rdbuf(old);

  std::string log = captured.str();
  std::string url = grant["url"];
  // "signature=" is 10 characters long, so this takes everything after it to the end of the URL.
  std::string signature = url.substr(url.find("signature=") + 10);
  EXPECT_NE(log.find("POST /api/auth/login 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /packages/air-lift-1.1.0-macos-arm64.zip 200 "), std::string::npos) << log;
  EXPECT_NE(log.find(" ms\n"), std::string::npos);
  // The lone question mark makes the check stricter: no query string may be logged at all,
  // whatever it holds. The paths expected above therefore end before it.
  for (const std::string& secret : {token, session["refreshToken"].get<std::string>(),
                                    std::string("kestrune-demo"), signature, std::string("?")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace ka::test
