/*
 * Stores users and issues, checks and rotates their tokens in the database. Sign-in runs in steps:
 * look up the candidate, check the password, then issue an access and a refresh token under a new
 * random family. Each refresh spends the old token and issues the next pair in the same family,
 * which is what lets one reused token take down all its descendants. Token lookups go through one
 * function that matches digest and kind and refuses expired rows. Database failures travel back as
 * errors, while an unknown or expired token is an empty optional.
 */
#include "accounts.h"

#include "crypto.h"
#include "schema.h"

namespace ka::service {
namespace {

// read_user takes these as columns 0 to 3, so a query that adds its own columns finds them from 4
// on. The table prefix keeps the names unambiguous when tokens is joined.
constexpr const char* kUserColumns = "users.id, users.public_id, users.email, users.name";

User read_user(const Statement& stmt) {
  return User{stmt.number(0), stmt.text(1), stmt.text(2), stmt.text(3)};
}

// Returns the plain token, the only copy there will be, since the row receives just its digest.
// The kind is stored with it, so a token works only for the purpose it was issued for.
Result<std::string> store_token(Database& db, int64_t user_id, const char* kind, int64_t expires_at,
                                const std::string& family) {
  std::string token = random_hex(32);
  auto stmt =
      db.prepare("INSERT INTO tokens (hash, user_id, kind, expires_at, family) VALUES (?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  if (auto status = stmt->bind(1, sha256_hex(token))
                        .bind(2, user_id)
                        .bind(3, kind)
                        .bind(4, expires_at)
                        .bind(5, family)
                        .run();
      !status)
    return std::move(status).take_error();
  return token;
}

// Carries the spent mark out to the caller instead of filtering on it, because rotation must tell
// a reused token from an unknown one.
struct StoredToken {
  User user;
  std::string family;
  bool spent = false;
};

// An unexpired token of this kind, spent or not.
Result<std::optional<StoredToken>> find_token(Database& db, const std::string& token, const char* kind) {
  if (token.empty()) return std::optional<StoredToken>();
  std::string digest = sha256_hex(token);
  auto stmt = db.prepare(std::string("SELECT ") + kUserColumns +
                         ", tokens.hash, tokens.expires_at, tokens.family, tokens.spent FROM tokens "
                         "JOIN users ON users.id = tokens.user_id WHERE tokens.hash = ? AND tokens.kind = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, digest).bind(2, kind);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  // Column 4 is the stored digest and 5 the expiry. A token is dead from its expiry second on: one
  // with expires_at 1000 is refused at 1000, the same limit the cleanup in issue_in_family uses.
  if (!*row || !constant_time_equal(stmt->text(4), digest) || stmt->number(5) <= unix_now())
    return std::optional<StoredToken>();
  return std::optional<StoredToken>(StoredToken{read_user(*stmt), stmt->text(6), stmt->number(7) != 0});
}

// Adds an access and a refresh token to the given family. It first deletes expired tokens of all
// users, so the table is trimmed whenever someone signs in or refreshes.
Result<IssuedTokens> issue_in_family(Database& db, int64_t user_id, const TokenLifetimes& lifetimes,
                                     const std::string& family) {
  int64_t now = unix_now();
  auto cleanup = db.prepare("DELETE FROM tokens WHERE expires_at <= ?");
  if (!cleanup) return std::move(cleanup).take_error();
  if (auto status = cleanup->bind(1, now).run(); !status) return std::move(status).take_error();

  // With access_born_expired the access token expires at the current second, so find_token refuses
  // it at once while the refresh token still works. Otherwise the default of 900 seconds turns a
  // now of 1000 into an expiry of 1900.
  int64_t access_life = lifetimes.access_born_expired ? 0 : lifetimes.access_seconds;
  auto access = store_token(db, user_id, "access", now + access_life, family);
  if (!access) return std::move(access).take_error();
  auto refresh = store_token(db, user_id, "refresh", now + lifetimes.refresh_seconds, family);
  if (!refresh) return std::move(refresh).take_error();
  return IssuedTokens{*access, *refresh, access_life};
}

// A spent refresh token presented again was copied: every token of its line goes, the thief's
// and the user's alike, and the user signs in again.
Status revoke_family(Database& db, const std::string& family) {
  auto stmt = db.prepare("DELETE FROM tokens WHERE family = ?");
  if (!stmt) return std::move(stmt).take_error();
  return stmt->bind(1, family).run();
}

}  // namespace

// Hashes the password before touching the table, so a failed hash leaves no row behind. Returns
// the internal row id, not the public usr_ one.
Result<int64_t> create_user(Database& db, const std::string& email, const std::string& name,
                            const std::string& password) {
  auto hash = hash_password(password);
  if (!hash) return std::move(hash).take_error();
  auto stmt = db.prepare(
      "INSERT INTO users (public_id, email, name, password_hash, created_at) VALUES (?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  if (auto status = stmt->bind(1, "usr_" + random_hex(8))
                        .bind(2, email)
                        .bind(3, name)
                        .bind(4, *hash)
                        .bind(5, iso_time(unix_now()))
                        .run();
      !status)
    return std::move(status).take_error();
  return db.last_insert_id();
}

// An unknown address is an empty optional, not an error; check_password accepts that as it is, so
// callers need no early exit. The hash is column 4, after the user columns.
Result<std::optional<LoginCandidate>> find_login_candidate(Database& db, const std::string& email) {
  auto stmt =
      db.prepare(std::string("SELECT ") + kUserColumns + ", password_hash FROM users WHERE email = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, email);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<LoginCandidate>();
  return std::optional<LoginCandidate>(LoginCandidate{read_user(*stmt), stmt->text(4)});
}

std::string account_email_key(const std::string& email) {
  std::string key = email;
  for (auto& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool check_password(const std::optional<LoginCandidate>& candidate, const std::string& password) {
  // A fixed hash of a random text: verifying against it costs what a real account costs.
  static const std::string decoy = *hash_password(random_hex(16));
  if (!candidate) {
    (void)verify_password(password, decoy);
    return false;
  }
  return verify_password(password, candidate->password_hash);
}

Result<IssuedTokens> issue_tokens(Database& db, int64_t user_id, const TokenLifetimes& lifetimes) {
  return issue_in_family(db, user_id, lifetimes, random_hex(16));
}

// Lookup, spending and reissue share one transaction, so a failure partway does not leave the user
// with a spent token and no successor. Errors are for database trouble only; each refusal is an
// empty answer.
Result<std::optional<std::pair<User, IssuedTokens>>> rotate_refresh_token(Database& db,
                                                                          const std::string& refresh_token,
                                                                          const TokenLifetimes& lifetimes) {
  using Answer = std::optional<std::pair<User, IssuedTokens>>;
  Answer answer;
  Status status = in_transaction(db, [&]() -> Status {
    auto stored = find_token(db, refresh_token, "refresh");
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return {};
    // Revoking counts as success with an empty answer, so the caller sees the same result as for
    // an unknown token.
    if ((*stored)->spent) return revoke_family(db, (*stored)->family);
    // The row is marked rather than deleted, so that a second use can be recognised until the
    // token expires and is cleaned up.
    auto spend = db.prepare("UPDATE tokens SET spent = 1 WHERE hash = ? AND kind = 'refresh' AND spent = 0");
    if (!spend) return std::move(spend).take_error();
    if (auto spent = spend->bind(1, sha256_hex(refresh_token)).run(); !spent) return spent;
    // Exactly one changed row proves that this call spent the token; otherwise no new pair is
    // issued.
    if (db.changes() != 1) return {};
    auto tokens = issue_in_family(db, (*stored)->user.id, lifetimes, (*stored)->family);
    if (!tokens) return std::move(tokens).take_error();
    answer = std::make_pair((*stored)->user, *tokens);
    return {};
  });
  // Checked before the answer is used, so a pair built inside a transaction that then failed is
  // never handed out.
  if (!status) return std::move(status).take_error();
  return answer;
}

// Asks for the access kind, so a refresh token presented here finds nothing.
Result<std::optional<User>> user_for_access_token(Database& db, const std::string& access_token) {
  auto stored = find_token(db, access_token, "access");
  if (!stored) return std::move(stored).take_error();
  if (!*stored) return std::optional<User>();
  return std::optional<User>((*stored)->user);
}

// The id sent out is the public one; the internal row number stays inside the service.
Json user_json(const User& user) {
  return Json{{"id", user.public_id}, {"email", user.email}, {"name", user.name}};
}

}  // namespace ka::service
