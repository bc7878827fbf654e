#pragma once
// Accounts and their tokens. Tokens are random from the OS, handed out once, and kept only as
// SHA-256 digests, so a copy of the database signs nobody in.

#include <optional>
#include <string>

#include "commands/base/json.h"
#include "commands/base/result.h"
#include "sqlite_db.h"

namespace ka::service {

struct User {
  int64_t id = 0;
  std::string public_id;
  std::string email;
  std::string name;
};

struct TokenLifetimes {
  int64_t access_seconds = 15 * 60;
  int64_t refresh_seconds = 30 * 24 * 3600;
  bool access_born_expired = false;
};

struct IssuedTokens {
  std::string access_token;
  std::string refresh_token;
  int64_t access_expires_in = 0;
};

Result<int64_t> create_user(Database& db, const std::string& email, const std::string& name,
                            const std::string& password);

// Stored password hash of an account, or none; callers verify outside any lock.
struct LoginCandidate {
  User user;
  std::string password_hash;
};
Result<std::optional<LoginCandidate>> find_login_candidate(Database& db, const std::string& email);

// The form under which a trimmed address finds its account: ASCII letters folded, as the
// column's NOCASE collation compares them.
std::string account_email_key(const std::string& email);

// True when the password matches; an unknown account still costs one full hash so that timing
// does not tell which e-mail addresses exist.
bool check_password(const std::optional<LoginCandidate>& candidate, const std::string& password);

// Starts a token family: the pair of a sign-in, and every pair refreshed from it.
Result<IssuedTokens> issue_tokens(Database& db, int64_t user_id, const TokenLifetimes& lifetimes);

// Spends the refresh token and issues a new pair in its family; none when the token is unknown
// or expired, and none when it was spent before, which also revokes its whole family.
Result<std::optional<std::pair<User, IssuedTokens>>> rotate_refresh_token(Database& db,
                                                                          const std::string& refresh_token,
                                                                          const TokenLifetimes& lifetimes);

Result<std::optional<User>> user_for_access_token(Database& db, const std::string& access_token);

Json user_json(const User& user);

}  // namespace ka::service
