// Sign-in, token refresh with rotation, expiry and the sign-in limit, over real HTTP.

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include "accounts.h"
#include "crypto.h"
#include "schema.h"
#include "seed.h"
#include "service_fixture.h"

namespace ka::test {
namespace {

class Auth : public ServiceTest {};

TEST_F(Auth, LoginAnswersTokensAndTheUser) {
  start();
  Json session = login("Demo@Kestrune.Audio");  // addresses match whatever their case
  ASSERT_TRUE(session.is_object());
  EXPECT_EQ(session["accessToken"].get<std::string>().size(), 64u);
  EXPECT_EQ(session["refreshToken"].get<std::string>().size(), 64u);
  EXPECT_NE(session["accessToken"], session["refreshToken"]);
  EXPECT_EQ(session["expiresIn"], 15 * 60);
  EXPECT_EQ(session["user"]["email"], "demo@kestrune.audio");
  EXPECT_TRUE(session["user"]["id"].is_string());

  auto catalogue = get("/api/plugins/versions", session["accessToken"]);
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(catalogue->status, 200);
}

TEST_F(Auth, WrongPasswordAndUnknownEmailGetTheSameAnswer) {
  start();
  auto wrong = post("/api/auth/login", Json{{"email", "demo@kestrune.audio"}, {"password", "nope"}});
  auto unknown =
      post("/api/auth/login", Json{{"email", "nobody@kestrune.audio"}, {"password", "kestrune-demo"}});
  ASSERT_TRUE(wrong && unknown);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_EQ(unknown->status, 401);
  EXPECT_EQ(wrong->body, unknown->body);
  EXPECT_EQ(json_of(wrong)["error"], "Invalid email or password");
}

TEST_F(Auth, RepeatedFailuresFromOneAddressAreRefusedForAWhile) {
  settings_.login_attempts = 3;
  start();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(post("/api/auth/login", Json{{"email", "demo@kestrune.audio"}, {"password", "x"}})->status,
              401);
  // Even the right password waits now: the limit is about the account, not the guess.
  auto blocked =
      post("/api/auth/login", Json{{"email", "demo@kestrune.audio"}, {"password", "kestrune-demo"}});
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->status, 429);
  EXPECT_TRUE(blocked->has_header("Retry-After"));
  EXPECT_FALSE(json_of(blocked)["error"].get<std::string>().empty());
}

// The count belongs to the account's address in the form the account is found by; a success
// clears only its own address.
TEST_F(Auth, FailuresCountPerAccountAddressAndASuccessClearsOnlyItsOwn) {
  settings_.login_attempts = 3;
  start();
  {
    auto db = service::open_database(data_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(service::create_user(**db, "other@kestrune.audio", "Other", "other-pass"));
  }
  auto attempt = [&](const std::string& email, const std::string& password) {
    auto res = post("/api/auth/login", Json{{"email", email}, {"password", password}});
    return res ? res->status : -1;
  };
  for (const char* spelling : {"demo@kestrune.audio", " Demo@Kestrune.Audio", "DEMO@KESTRUNE.AUDIO\t"})
    EXPECT_EQ(attempt(spelling, "wrong"), 401) << spelling;
  EXPECT_EQ(attempt("other@kestrune.audio", "other-pass"), 200);
  EXPECT_EQ(attempt("demo@kestrune.audio", "kestrune-demo"), 429);

  EXPECT_EQ(attempt("other@kestrune.audio", "wrong"), 401);
  EXPECT_EQ(attempt("other@kestrune.audio", "wrong"), 401);
  EXPECT_EQ(attempt("Other@kestrune.audio", "other-pass"), 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("other@kestrune.audio", "wrong"), 401) << i;
  EXPECT_EQ(attempt("other@kestrune.audio", "other-pass"), 429);
}

TEST_F(Auth, AParallelBurstOfGuessesGetsNoMoreThanTheLimitEvaluated) {
  settings_.login_attempts = 10;
  start();
  constexpr int kGuesses = 100;
  std::vector<int> statuses(kGuesses, -1);
  std::latch ready(kGuesses);
  std::vector<std::thread> threads;
  for (int i = 0; i < kGuesses; ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", service_->port());
      client.set_read_timeout(60, 0);
      Json body{{"email", "demo@kestrune.audio"}, {"password", "guess-" + std::to_string(i)}};
      ready.arrive_and_wait();
      auto res = client.Post("/api/auth/login", body.dump(), "application/json");
      statuses[i] = res ? res->status : -1;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 10);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kGuesses - 10);
}

TEST_F(Auth, RefreshRotatesTheRefreshToken) {
  start();
  Json first = login();
  auto refreshed = post("/api/auth/refresh", Json{{"refreshToken", first["refreshToken"]}});
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200);
  Json second = json_of(refreshed);
  EXPECT_NE(second["accessToken"], first["accessToken"]);
  EXPECT_NE(second["refreshToken"], first["refreshToken"]);
  EXPECT_EQ(second["user"], first["user"]);
  EXPECT_EQ(get("/api/plugins/versions", second["accessToken"])->status, 200);

  // The spent token buys nothing more.
  auto replay = post("/api/auth/refresh", Json{{"refreshToken", first["refreshToken"]}});
  EXPECT_EQ(replay->status, 401);
  EXPECT_FALSE(json_of(replay)["error"].get<std::string>().empty());
}

// A spent refresh token that comes back was copied: the whole line of tokens issued from that
// sign-in goes, while other sign-ins of the same account stay.
TEST_F(Auth, ReplayingASpentRefreshTokenRevokesItsWholeFamily) {
  start();
  Json first = login();
  Json other = login();
  auto refresh = [&](const Json& session) {
    return post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}});
  };
  Json second = json_of(refresh(first));
  Json third = json_of(refresh(second));
  ASSERT_TRUE(third.contains("accessToken"));
  EXPECT_EQ(get("/api/plugins/versions", third["accessToken"])->status, 200);

  auto replay = refresh(first);
  ASSERT_TRUE(replay);
  EXPECT_EQ(replay->status, 401);
  EXPECT_EQ(json_of(replay)["error"], "Session expired. Please sign in again.");
  EXPECT_EQ(refresh(third)->status, 401);
  for (const Json* session : {&first, &second, &third})
    EXPECT_EQ(get("/api/plugins/versions", (*session)["accessToken"])->status, 401);

  EXPECT_EQ(get("/api/plugins/versions", other["accessToken"])->status, 200);
  EXPECT_EQ(refresh(other)->status, 200);
}

TEST_F(Auth, TokensOfADataFolderFromBeforeFamiliesKeepWorking) {
  start();
  Json session = login();
  service_.reset();
  {
    auto db = service::open_database(data_);
    ASSERT_TRUE(db);
    ASSERT_TRUE(
        (*db)->exec("DROP INDEX tokens_by_family; ALTER TABLE tokens DROP COLUMN family; "
                    "ALTER TABLE tokens DROP COLUMN spent;"));
  }
  start();
  EXPECT_EQ(get("/api/plugins/versions", session["accessToken"])->status, 200);
  Json renewed = json_of(post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}}));
  EXPECT_EQ(get("/api/plugins/versions", renewed["accessToken"])->status, 200);
  EXPECT_EQ(post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}})->status, 401);
  EXPECT_EQ(get("/api/plugins/versions", renewed["accessToken"])->status, 401);
}

TEST_F(Auth, MissingUnknownOrExpiredAccessTokensGet401) {
  settings_.faults.expire_tokens = service::TokenExpiry::login;
  start();
  Json session = login();
  EXPECT_EQ(session["expiresIn"], 0);
  struct Case {
    const char* what;
    std::string token;
  } cases[] = {{"missing", ""}, {"unknown", std::string(64, 'a')}, {"expired", session["accessToken"]}};
  for (const auto& c : cases) {
    auto res = get("/api/plugins/versions", c.token);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 401) << c.what;
    EXPECT_TRUE(json_of(res).contains("error")) << c.what;
  }
  // With "login" only sign-in tokens are born expired: a refresh recovers.
  Json renewed = json_of(post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}}));
  EXPECT_EQ(get("/api/plugins/versions", renewed["accessToken"])->status, 200);
}

TEST_F(Auth, AnExpiredRefreshTokenBuysNothing) {
  start();
  Json session = login();
  auto db = service::open_database(data_);
  ASSERT_TRUE(db);
  std::string digest = service::sha256_hex(session["refreshToken"].get<std::string>());
  auto lifetime = (*db)->prepare("SELECT expires_at FROM tokens WHERE hash = ?");
  ASSERT_TRUE(lifetime);
  lifetime->bind(1, digest);
  ASSERT_TRUE(*lifetime->step());
  EXPECT_NEAR(lifetime->number(0) - service::unix_now(), 30 * 24 * 3600, 60);

  // Age the stored refresh token past its 30 days, as the clock would.
  auto stmt = (*db)->prepare("UPDATE tokens SET expires_at = ? WHERE hash = ?");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind(1, service::unix_now() - 1).bind(2, digest).run());
  ASSERT_EQ((*db)->changes(), 1);
  EXPECT_EQ(post("/api/auth/refresh", Json{{"refreshToken", session["refreshToken"]}})->status, 401);
}

TEST_F(Auth, AllTokensExpireAtOnceWhenAsked) {
  settings_.faults.expire_tokens = service::TokenExpiry::all;
  start();
  Json renewed = json_of(post("/api/auth/refresh", Json{{"refreshToken", login()["refreshToken"]}}));
  EXPECT_EQ(get("/api/plugins/versions", renewed["accessToken"])->status, 401);
}

TEST_F(Auth, TokensAreStoredOnlyAsDigests) {
  start();
  Json session = login();
  service_.reset();
  std::ifstream in(data_ / "service.sqlite3", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream wal(data_ / "service.sqlite3-wal", std::ios::binary);
  bytes.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find(session["accessToken"].get<std::string>()), std::string::npos);
  EXPECT_EQ(bytes.find(session["refreshToken"].get<std::string>()), std::string::npos);
  EXPECT_EQ(bytes.find("kestrune-demo"), std::string::npos);
}

}  // namespace
}  // namespace ka::test
