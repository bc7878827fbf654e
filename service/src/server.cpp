/*
 * Serves the HTTP side of the service: sign-in, the catalogue, signed downloads, manager releases,
 * support tickets and a few web pages. create prepares the data folder, binds the port and
 * registers the routes; run then serves until stop is called. A request first passes
 * before_routing, then its handler, which opens its own database connection when it needs one and
 * answers through the reply helpers or stream_file. Worker threads share one State, whose
 * settings, key and release stay unchanged once create has returned.
 */
#include "server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "accounts.h"
#include "catalogue.h"
#include "commands/base/json.h"
#include "connection_pool.h"
#include "crypto.h"
#include "deadline_server.h"
#include "login_limiter.h"
#include "manager_release.h"
#include "pages.h"
#include "schema.h"
#include "seed.h"
#include "tickets.h"

namespace ka::service {

// Lives on the heap behind a unique_ptr. The route callbacks keep a reference to it, so its
// address has to stay the same when ownership moves from create to the ServiceServer.
struct ServiceServer::State {
  ServiceSettings settings;
  // Empty when there is no manager release to offer; the routes test it before use.
  std::optional<ResolvedRelease> manager_release;
  // Read from the data folder, so links handed out before a restart still verify after it.
  std::string signing_key;
  bool seeded = false;
  // The port really bound, also when the settings asked for 0.
  int port = 0;
  std::unique_ptr<LoginLimiter> limiter;
  DeadlineServer http;
  std::mutex log_mutex;
};

namespace {

using State = ServiceServer::State;
using httplib::Request;
using httplib::Response;

// The limit for request bodies, 1 MiB. Larger ones are refused before a handler sees them.
constexpr size_t kMaxBody = 1 << 20;
// The largest piece read from disk at a time, and the size of the buffer that each streamed
// response holds.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kMaxWorkers = 256;

// A file read by offset, closed with the last response that streams it.
struct OpenFile {
  // A failed open leaves fd negative, which the user of the object must test. O_CLOEXEC keeps the
  // descriptor out of programs this process may start.
  explicit OpenFile(const std::filesystem::path& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
  // With a copy, two destructors would close the same descriptor number, and by the second time
  // that number could belong to another file.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd;
};

// Set in before_routing and read in log_request. One value per thread is enough because the same
// worker thread takes a request from routing to its log line.
thread_local std::chrono::steady_clock::time_point request_started;

// ---- replies ----

void reply_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void reply_error(Response& res, int status, const std::string& message) {
  reply_json(res, status, Json{{"error", message}});
}

// A handler's unexpected failure: a 500 with the reason, never a crash.
void reply_internal(Response& res, const std::string& reason) { reply_error(res, 500, reason); }

Result<Json> parse_body(const Request& req) {
  Json body;
  try {
    body = Json::parse(req.body);
  } catch (const std::exception&) {
    return fail("Request body is not valid JSON");
  }
  // Valid JSON such as [1, 2] still fails here, because the handlers look members up by name.
  if (!body.is_object()) return fail("Request body must be a JSON object");
  return body;
}

// A string member: absent gives none, present with another type is an error.
Result<std::optional<std::string>> string_member(const Json& body, const char* key) {
  // An explicit null counts as absent. The contains test goes first, so the lookup after it is
  // only made for a key that exists.
  if (!body.contains(key) || body[key].is_null()) return std::optional<std::string>();
  if (!body[key].is_string()) return fail(std::string(key) + " must be a string");
  return std::optional<std::string>(body[key].get<std::string>());
}

std::string trim(const std::string& text) {
  const char* space = " \t\r\n\f\v";
  auto start = text.find_first_not_of(space);
  // Blank and empty text both give "", which lets callers test for blank input with empty().
  if (start == std::string::npos) return "";
  auto end = text.find_last_not_of(space);
  return text.substr(start, end - start + 1);
}

size_t character_count(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// ---- authorisation ----

std::string bearer_token(const Request& req) {
  std::string header = req.get_header_value("Authorization");
  // The scheme and its space take 7 characters. A missing header reads as empty text, so no
  // header, another scheme and a blank token all give "".
  if (header.size() < 7) return "";
  std::string scheme = header.substr(0, 7);
  // HTTP scheme names ignore case. The cast to unsigned char is needed because tolower is
  // undefined for negative values.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "bearer ") return "";
  return trim(header.substr(7));
}

// The signed-in user, or a 401 already written to res.
std::optional<User> authenticate(Database& db, const Request& req, Response& res) {
  // On an empty result the reply is already written, so the caller must return without touching
  // res. A database failure gives a 500 and not a 401, so that a client does not take it for the
  // end of its session.
  std::string token = bearer_token(req);
  if (token.empty()) {
    reply_error(res, 401, "Not signed in");
    return std::nullopt;
  }
  auto user = user_for_access_token(db, token);
  if (!user) {
    reply_internal(res, user.error());
    return std::nullopt;
  }
  if (!*user) {
    reply_error(res, 401, "Session expired. Please sign in again.");
    return std::nullopt;
  }
  return **user;
}

TokenLifetimes lifetimes(const State& state, bool from_login) {
  TokenLifetimes life;
  // Widened before multiplying, so long settings do not overflow int. 15 minutes give 900 seconds;
  // 30 days give 2592000.
  life.access_seconds = int64_t{state.settings.access_token_minutes} * 60;
  life.refresh_seconds = int64_t{state.settings.refresh_token_days} * 24 * 3600;
  auto expiry = state.settings.faults.expire_tokens;
  // A fault setting for trying out clients. With "login" only the access token from a sign-in is
  // born expired and a refresh brings a normal one; with "all" the refreshed one is expired as
  // well.
  life.access_born_expired = expiry == TokenExpiry::all || (expiry == TokenExpiry::login && from_login);
  return life;
}

Json session_json(const User& user, const IssuedTokens& tokens) {
  return Json{{"accessToken", tokens.access_token},
              {"refreshToken", tokens.refresh_token},
              {"expiresIn", tokens.access_expires_in},
              {"user", user_json(user)}};
}

// Every handler opens its own connection: requests, admin commands and tests share the file.
template <class Fn>
void with_db(State& state, Response& res, Fn&& fn) {
  // When the open fails, fn does not run and res holds a 500. The connection closes when fn
  // returns, which is before a streamed body is sent, so content providers must not use it.
  auto db = open_database(state.settings.data_dir);
  if (!db) return reply_internal(res, db.error());
  fn(**db);
}

// ---- auth routes ----

void handle_login(State& state, const Request& req, Response& res) {
  auto body = parse_body(req);
  if (!body) return reply_error(res, 400, body.error());
  auto email = string_member(*body, "email");
  auto password = string_member(*body, "password");
  if (!email || !password) return reply_error(res, 400, "email and password must be strings");
  // The email is trimmed before the test but the password is not, since spaces may be part of it.
  if (!*email || !*password || trim(**email).empty() || (*password)->empty())
    return reply_error(res, 400, "Enter your email and password");

  // Counted per account, not per client: a sign-in of one's own account must not reset the
  // count of another, and the check admits the attempt in the same step.
  std::string address = trim(**email);
  // Admitted before the password is looked at, so attempts that run at the same time count too.
  // The object returned must then be told how the attempt ended.
  auto attempt = state.limiter->admit(account_email_key(address));
  if (!attempt) {
    res.set_header("Retry-After", std::to_string(state.settings.login_window_seconds));
    return reply_error(res, 429, "Too many sign-in attempts. Try again in a few minutes.");
  }
  with_db(state, res, [&](Database& db) {
    auto candidate = find_login_candidate(db, address);
    if (!candidate) return reply_internal(res, candidate.error());
    // The lookup result goes in even when no account was found, and a false result covers that
    // case. An unknown address and a wrong password thus give the same reply, and the code below
    // may rely on a candidate being there.
    if (!check_password(*candidate, **password)) {
      attempt->failed();
      return reply_error(res, 401, "Invalid email or password");
    }
    // Reported before the tokens are issued, so a database failure while issuing them does not
    // count as a wrong password.
    attempt->succeeded();
    auto tokens = issue_tokens(db, (*candidate)->user.id, lifetimes(state, true));
    if (!tokens) return reply_internal(res, tokens.error());
    reply_json(res, 200, session_json((*candidate)->user, *tokens));
  });
}

void handle_refresh(State& state, const Request& req, Response& res) {
  auto body = parse_body(req);
  if (!body) return reply_error(res, 400, body.error());
  auto token = string_member(*body, "refreshToken");
  if (!token) return reply_error(res, 400, token.error());
  if (!*token || (*token)->empty()) return reply_error(res, 400, "refreshToken is required");
  with_db(state, res, [&](Database& db) {
    // Gives a new pair of tokens for the old refresh token. An empty result means the token was
    // not accepted and the user must sign in again (401); an error means the database failed
    // (500).
    auto rotated = rotate_refresh_token(db, **token, lifetimes(state, false));
    if (!rotated) return reply_internal(res, rotated.error());
    if (!*rotated) return reply_error(res, 401, "Session expired. Please sign in again.");
    reply_json(res, 200, session_json((*rotated)->first, (*rotated)->second));
  });
}

// ---- catalogue and downloads ----

void handle_catalogue(State& state, const Request& req, Response& res) {
  with_db(state, res, [&](Database& db) {
    if (!authenticate(db, req, res)) return;
    auto catalogue = catalogue_json(db);
    if (!catalogue) return reply_internal(res, catalogue.error());
    reply_json(res, 200, *catalogue);
  });
}

std::string signed_package_url(const State& state, const std::string& file) {
  int64_t expires = unix_now() + int64_t{state.settings.grant_minutes} * 60;
  // Signs the file name and the expiry together, so changing either in the URL breaks the
  // signature. The newline keeps the two apart, as it cannot occur in a plain file name.
  // handle_package builds the same text, so the two must change together.
  std::string signature = hmac_sha256_hex(state.signing_key, file + "\n" + std::to_string(expires));
  return base_url(state.settings) + "/packages/" + file + "?expires=" + std::to_string(expires) +
         "&signature=" + signature;
}

bool wrong_digest_for(const State& state, const std::string& slug) {
  const auto& target = state.settings.faults.wrong_digest;
  // Off when unset; "*" hits each product and a slug hits just that one.
  return target && (*target == "*" || *target == slug);
}

void handle_download_request(State& state, const Request& req, Response& res) {
  auto body = parse_body(req);
  if (!body) return reply_error(res, 400, body.error());
  auto product_id = string_member(*body, "productId");
  auto platform = string_member(*body, "platform");
  auto version = string_member(*body, "version");
  // The results are tested for errors before they are read as optionals: an error here means a
  // wrong type, while an absent member only shows in the next test.
  if (!product_id) return reply_error(res, 400, product_id.error());
  if (!platform) return reply_error(res, 400, platform.error());
  if (!version) return reply_error(res, 400, version.error());
  if (!*product_id || !*platform) return reply_error(res, 400, "productId and platform are required");
  if (body->contains("betaOnly") && !(*body)["betaOnly"].is_boolean())
    return reply_error(res, 400, "betaOnly must be a boolean");

  with_db(state, res, [&](Database& db) {
    if (!authenticate(db, req, res)) return;
    auto product = find_product(db, **product_id);
    if (!product) return reply_internal(res, product.error());
    if (!*product) return reply_error(res, 404, "Unknown product");
    auto releases = releases_of(db, (*product)->id, platform_key(**platform));
    if (!releases) return reply_internal(res, releases.error());
    if (releases->empty())
      return reply_error(res, 404, "No release of " + (*product)->name + " for " + **platform + " yet");
    // Without a version, the front of the list is chosen. An empty version text counts as none.
    const Release* chosen = &releases->front();
    if (*version && !(*version)->empty()) {
      chosen = nullptr;
      for (const auto& release : *releases)
        if (release.version == **version) chosen = &release;
      if (chosen == nullptr)
        return reply_error(res, 404,
                           "Version " + **version + " of " + (*product)->name + " is not available");
    }
    std::string digest = chosen->sha256;
    // A digest of other text is well formed but does not match the package, so a client's own
    // checksum test can be seen to fail.
    if (wrong_digest_for(state, (*product)->slug)) digest = sha256_hex("not the package: " + digest);
    reply_json(res, 200,
               Json{{"url", signed_package_url(state, chosen->package_file)},
                    {"sha256", digest},
                    {"version", chosen->version},
                    {"filename", chosen->package_file},
                    {"size", chosen->size},
                    {"expiresAt", iso_time(unix_now() + int64_t{state.settings.grant_minutes} * 60)}});
  });
}

void handle_history(State& state, const Request& req, Response& res) {
  std::string product_id = req.get_param_value("productId");
  std::string platform = req.get_param_value("platform");
  // A parameter that is missing reads as empty text, so both cases get the same answer.
  if (product_id.empty() || platform.empty())
    return reply_error(res, 400, "productId and platform are required");
  with_db(state, res, [&](Database& db) {
    if (!authenticate(db, req, res)) return;
    auto product = find_product(db, product_id);
    if (!product) return reply_internal(res, product.error());
    if (!*product) return reply_error(res, 404, "Unknown product");
    auto releases = releases_of(db, (*product)->id, platform_key(platform));
    if (!releases) return reply_internal(res, releases.error());
    // A product without releases for this platform gives 200 and an empty array here, where a
    // download request gives 404.
    Json versions = Json::array();
    for (const auto& release : *releases) {
      Json entry{{"version", release.version}, {"releasedAt", release.released_at}};
      if (release.release_notes) entry["releaseNotes"] = *release.release_notes;
      entry["betaOnly"] = release.beta;
      entry["size"] = release.size;
      versions.push_back(entry);
    }
    reply_json(res, 200, Json{{"productId", product_id}, {"platform", platform}, {"versions", versions}});
  });
}

// ---- files ----

// Streams a file from disk in fixed chunks, with Content-Length unless chunked is asked for.
void stream_file(State& state, Response& res, const std::filesystem::path& path, int64_t size,
                 const std::string& content_type, const std::string& download_name) {
  // Shared, because the library calls the provider after this function has returned. The callbacks
  // hold the file and the buffer, and the last one to go closes the descriptor.
  auto file = std::make_shared<OpenFile>(path);
  if (file->fd < 0) return reply_error(res, 404, "Not found");
  // A fault setting: the number of body bytes to send before the connection is dropped.
  std::optional<uint64_t> cut = state.settings.faults.cut_download_after;
  auto buffer = std::make_shared<std::vector<char>>(kChunk);
  // The name goes between the quotes as it is, so callers must pass one without quotes or line
  // breaks.
  res.set_header("Content-Disposition", "attachment; filename=\"" + download_name + "\"");
  auto read_at = [file, buffer](size_t offset, size_t wanted) -> size_t {
    for (;;) {
      // pread takes the offset with each call and keeps no file position. It may return fewer
      // bytes than wanted; the library then asks again from the new offset. A signal that
      // interrupts the read only repeats it.
      ssize_t n =
          pread(file->fd, buffer->data(), std::min(wanted, buffer->size()), static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? 0 : static_cast<size_t>(n);
    }
  };
  if (state.settings.chunked_downloads) {
    res.set_chunked_content_provider(content_type,
                                     [read_at, buffer, cut](size_t offset, httplib::DataSink& sink) {
                                       if (cut && offset >= *cut)
                                         return false;  // drops the connection mid-body
                                       // Example with a cut at 300000: the first piece is 262144
                                       // bytes, the second is the remaining 37856, and the third
                                       // call finds the offset at the cut and stops. The test
                                       // above keeps the subtraction from going below zero.
                                       size_t wanted = cut ? std::min<size_t>(kChunk, *cut - offset) : kChunk;
                                       size_t n = read_at(offset, wanted);
                                       if (n == 0) {
                                         // Without a Content-Length the client learns the end from
                                         // the closing chunk, which done() sends.
                                         sink.done();
                                         return true;
                                       }
                                       return sink.write(buffer->data(), n);
                                     });
    return;
  }
  res.set_content_provider(static_cast<size_t>(size), content_type,
                           [read_at, buffer, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                             // The length promised in the header is the full size, so returning
                             // false here leaves the client with fewer bytes than announced.
                             if (cut && offset >= *cut) return false;
                             size_t wanted = std::min(length, kChunk);
                             if (cut) wanted = std::min<size_t>(wanted, *cut - offset);
                             size_t n = read_at(offset, wanted);
                             if (n == 0) return false;  // the file shrank under us
                             return sink.write(buffer->data(), n);
                           });
}

bool plain_file_name(const std::string& name) {
  // The name is joined to the packages folder, so it may hold no slash and may not begin with a
  // dot: "tape-echo.zip" passes, ".." and "a/b" do not.
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
  return true;
}

void handle_package(State& state, const Request& req, Response& res) {
  std::string file = req.matches[1];
  // This route asks for no sign-in; the signature in the link is what grants access. The name,
  // signature and expiry are checked in turn before the database is opened.
  if (!plain_file_name(file)) return reply_error(res, 404, "Not found");
  std::string expires = req.get_param_value("expires");
  std::string signature = req.get_param_value("signature");
  // Uses the expiry text just as it came in the URL. It is read as a number only after the
  // signature has matched.
  std::string expected = hmac_sha256_hex(state.signing_key, file + "\n" + expires);
  // Compared in constant time, so the time taken does not tell how many leading characters were
  // right.
  if (signature.empty() || !constant_time_equal(signature, expected))
    return reply_error(res, 403, "This download link is not valid");
  int64_t expires_at = 0;
  try {
    // stoll throws for text that is no number and for one too large; both end as a 403.
    expires_at = std::stoll(expires);
  } catch (const std::exception&) {
    return reply_error(res, 403, "This download link is not valid");
  }
  // A link ends at its expiry second, not after it: one that expires at 1000 is refused from 1000
  // on.
  if (expires_at <= unix_now()) return reply_error(res, 403, "This download link has expired");
  with_db(state, res, [&](Database& db) {
    // The file needs a release row too, so something that merely lies in the packages folder is
    // not served.
    auto release = release_by_file(db, file);
    if (!release) return reply_internal(res, release.error());
    if (!*release) return reply_error(res, 404, "Not found");
    auto path = packages_dir(state.settings.data_dir) / file;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) return reply_error(res, 404, "Not found");
    stream_file(state, res, path, static_cast<int64_t>(size), "application/zip", file);
  });
}

void handle_manager_image(State& state, const Request& req, Response& res) {
  std::string file = req.matches[1];
  const auto& release = state.manager_release;
  // The requested name is only compared; the path on disk comes from the release itself, so no
  // other file can be reached through this route.
  if (!release || file != release->filename) return reply_error(res, 404, "Not found");
  std::error_code ec;
  auto size = std::filesystem::file_size(release->image, ec);
  if (ec) return reply_error(res, 404, "Not found");
  stream_file(state, res, release->image, static_cast<int64_t>(size), "application/x-apple-diskimage", file);
}

// ---- manager releases ----

std::string manager_image_url(const State& state) {
  // Must only be called while there is a manager release, as it reads the optional without a test.
  return base_url(state.settings) + "/downloads/manager/" + state.manager_release->filename;
}

void handle_manager_latest(State& state, const Request& req, Response& res) {
  std::string platform = req.get_param_value("platform");
  const auto& release = state.manager_release;
  // Echoes the platform as sent. No release, or one for another platform, is a normal 200 with a
  // null release.
  Json answer{{"platform", platform}, {"release", nullptr}};
  if (release && platform_key(platform) == release->platform) {
    Json entry{{"version", release->version},
               {"downloadUrl", manager_image_url(state)},
               {"sha256", release->sha256}};
    entry["releaseNotes"] = release->release_notes ? Json(*release->release_notes) : Json(nullptr);
    answer["release"] = entry;
  }
  reply_json(res, 200, answer);
}

void handle_manager_version(State& state, const Request&, Response& res) {
  const auto& release = state.manager_release;
  // Without a release this gives the version from the settings. The link leads to the download
  // page, not to the disk image as in handle_manager_latest.
  Json answer{{"latestVersion", release ? release->version : state.settings.current_manager_version},
              {"downloadUrl", base_url(state.settings) + "/download"}};
  answer["releaseNotes"] = release && release->release_notes ? Json(*release->release_notes) : Json(nullptr);
  reply_json(res, 200, answer);
}

// ---- support ----

const std::set<std::string> kCategories = {"bug", "beta_feedback", "feedback", "question", "other"};

void handle_tickets(State& state, const Request& req, Response& res) {
  with_db(state, res, [&](Database& db) {
    auto user = authenticate(db, req, res);
    if (!user) return;
    auto tickets = tickets_json(db, user->id);
    if (!tickets) return reply_internal(res, tickets.error());
    reply_json(res, 200, *tickets);
  });
}

// Reads and checks a text member that must not be blank and has a length limit.
Result<std::string> required_text(const Json& body, const char* key, const std::string& label, size_t limit) {
  auto value = string_member(body, key);
  if (!value) return std::move(value).take_error();
  // Absent, null and blank values are treated alike and share one message. The limit counts
  // characters, so accented text is not cut short by its byte length, and the text returned is the
  // trimmed one.
  std::string text = *value ? trim(**value) : "";
  if (text.empty()) return fail("Please add a subject and a message.");
  if (character_count(text) > limit)
    return fail(label + " is too long (at most " + std::to_string(limit) + " characters)");
  return text;
}

Result<std::optional<std::string>> short_optional(const Json& body, const char* key) {
  auto value = string_member(body, key);
  if (!value) return value;
  // This limit is in bytes, unlike that of required_text. Empty text becomes none, so the database
  // gets NULL and not "".
  if (*value && (*value)->size() > 64) return fail(std::string(key) + " is too long");
  if (*value && (*value)->empty()) return std::optional<std::string>();
  return value;
}

void handle_new_ticket(State& state, const Request& req, Response& res) {
  auto body = parse_body(req);
  if (!body) return reply_error(res, 400, body.error());
  auto subject = required_text(*body, "subject", "The subject", 150);
  if (!subject) return reply_error(res, 400, subject.error());
  auto message = required_text(*body, "message", "The message", 5000);
  if (!message) return reply_error(res, 400, message.error());
  auto category = string_member(*body, "category");
  if (!category) return reply_error(res, 400, category.error());
  // Only an absent or null category becomes "other". Empty text is a value and is refused as
  // unknown.
  std::string topic = category->value_or("other");
  if (!kCategories.count(topic)) return reply_error(res, 400, "Unknown topic: " + topic);
  auto email = string_member(*body, "email");
  auto app_version = short_optional(*body, "appVersion");
  auto platform = short_optional(*body, "platform");
  auto company = string_member(*body, "company");
  // From here on each of the four results holds no error, so the code below can read the optionals
  // directly.
  if (!email) return reply_error(res, 400, email.error());
  if (!app_version) return reply_error(res, 400, app_version.error());
  if (!platform) return reply_error(res, 400, platform.error());
  if (!company) return reply_error(res, 400, company.error());

  with_db(state, res, [&](Database& db) {
    std::optional<User> user;
    if (!bearer_token(req).empty()) {  // a token that is sent must be good; none means a guest
      user = authenticate(db, req, res);
      if (!user) return;
    }
    // For a signed-in user the account's address wins and the email in the body is ignored.
    std::string contact = user ? user->email : trim(email->value_or(""));
    // A rough test only: some text with an @ in it, at most 254 bytes.
    if (contact.empty() || contact.size() > 254 || contact.find('@') == std::string::npos)
      return reply_error(res, 400, "Please give an email address we can answer");
    // Only robots fill the hidden field: thank them and keep nothing.
    if (*company && !trim(**company).empty()) return reply_json(res, 201, Json{{"ok", true}});
    NewTicket ticket{user ? std::optional<int64_t>(user->id) : std::nullopt,
                     contact,
                     topic,
                     *subject,
                     *message,
                     *app_version,
                     *platform,
                     "open",
                     ""};
    auto id = add_ticket(db, ticket);
    if (!id) return reply_internal(res, id.error());
    // Read back from the database, so the client gets the ticket as it was stored. An error and a
    // missing row both end as a 500, but with different reasons.
    auto stored = ticket_json(db, *id);
    if (!stored || !*stored) return reply_internal(res, stored ? "ticket vanished" : stored.error());
    reply_json(res, 201, Json{{"ok", true}, {"ticket", **stored}});
  });
}

void handle_ticket_reply(State& state, const Request& req, Response& res) {
  int64_t ticket_id = 0;
  try {
    std::string id_text = req.matches[1].str();
    size_t used = 0;
    ticket_id = std::stoll(id_text, &used);
    // stoll stops at the first character that does not fit: "12abc" gives 12 with used at 2, which
    // differs from the length 5. The throw sends it to the same 404 as text that is no number.
    if (used != id_text.size()) throw std::invalid_argument("id");
  } catch (const std::exception&) {
    return reply_error(res, 404, "Unknown ticket");
  }
  auto body = parse_body(req);
  if (!body) return reply_error(res, 400, body.error());
  auto value = string_member(*body, "body");
  if (!value) return reply_error(res, 400, value.error());
  std::string text = *value ? trim(**value) : "";
  if (text.empty()) return reply_error(res, 400, "Please write a reply");
  if (character_count(text) > 5000)
    return reply_error(res, 400, "The reply is too long (at most 5000 characters)");
  with_db(state, res, [&](Database& db) {
    auto user = authenticate(db, req, res);
    if (!user) return;
    auto owner = ticket_owner(db, ticket_id);
    if (!owner) return reply_internal(res, owner.error());
    // Someone else's ticket gets the same answer as one that does not exist, so ids cannot be
    // probed.
    if (!*owner || **owner != user->id) return reply_error(res, 404, "Unknown ticket");
    // Whatever add_reply writes is stored as a whole; the ticket is read back after the commit.
    if (auto status = in_transaction(db, [&] { return add_reply(db, ticket_id, true, text); }); !status)
      return reply_internal(res, status.error());
    auto ticket = ticket_json(db, ticket_id);
    if (!ticket || !*ticket) return reply_internal(res, ticket ? "ticket vanished" : ticket.error());
    reply_json(res, 201, Json{{"ok", true}, {"ticket", **ticket}});
  });
}

// ---- CORS, faults, log ----

bool allowed_origin(const State& state, const std::string& origin) {
  if (origin == "app://main") return true;
  for (const char* local : {"http://127.0.0.1", "http://localhost"}) {
    std::string prefix = local;
    if (origin == prefix) return true;
    // The colon belongs to the prefix, so a longer host name that merely begins with localhost
    // does not pass. The port must be 1 to 5 digits: 5173 passes, an empty one, 80a and 123456 do
    // not.
    if (origin.rfind(prefix + ":", 0) == 0) {
      std::string port = origin.substr(prefix.size() + 1);
      if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos)
        return true;
    }
  }
  for (const auto& extra : state.settings.cors_origins)
    if (origin == extra) return true;
  return false;
}

void add_cors_headers(const State& state, const Request& req, Response& res) {
  std::string origin = req.get_header_value("Origin");
  // Without these headers the request is still handled, but a browser does not let the calling
  // page read the answer.
  if (origin.empty() || !allowed_origin(state, origin)) return;
  res.set_header("Access-Control-Allow-Origin", origin);
  // The answer differs by origin, so a cache must not give one origin's copy to another.
  res.set_header("Vary", "Origin");
  // Browsers hide Retry-After from scripts of another origin unless it is listed, and the sign-in
  // reply with 429 carries it.
  res.set_header("Access-Control-Expose-Headers", "Content-Length, Retry-After");
}

bool route_matches(const RouteFailure& failure, const std::string& path) {
  // A closing star matches by prefix: "/api/support*" covers /api/support and
  // /api/support/7/reply, and "*" alone covers each path. The empty test must come first, as
  // back() needs a character.
  if (!failure.path.empty() && failure.path.back() == '*')
    return path.rfind(failure.path.substr(0, failure.path.size() - 1), 0) == 0;
  return failure.path == path;
}

httplib::Server::HandlerResponse before_routing(State& state, const Request& req, Response& res) {
  // Taken before the delay, so the logged time includes it. The CORS headers are set before a
  // failure can be injected, so a browser app can read that failure too.
  request_started = std::chrono::steady_clock::now();
  add_cors_headers(state, req, res);
  if (state.settings.faults.delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(state.settings.faults.delay_ms));
  // Preflights are left out of the injected failures. A failed preflight would stop the browser
  // from sending the real request, and the chosen status would not be seen.
  if (req.method == "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
  for (const auto& failure : state.settings.faults.fail_routes) {
    if (route_matches(failure, req.path)) {
      reply_error(res, failure.status, "Injected failure (" + std::to_string(failure.status) + ")");
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void handle_preflight(State& state, const Request& req, Response& res) {
  res.status = 204;
  // Relies on before_routing having set this header for an allowed origin. Others get a bare 204,
  // which the browser takes as a refusal.
  if (!res.has_header("Access-Control-Allow-Origin")) return;  // not an origin we serve
  (void)state;
  std::string asked = req.get_header_value("Access-Control-Request-Headers");
  res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  // Lets the browser reuse this answer for 10 minutes instead of asking before each request.
  res.set_header("Access-Control-Max-Age", "600");
}

// Method, path (never the query, which can carry a download signature), status and time.
void log_request(State& state, const Request& req, const Response& res) {
  if (state.settings.quiet) return;
  auto elapsed = std::chrono::steady_clock::now() - request_started;
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  char line[64];
  std::snprintf(line, sizeof line, " %d %.1f ms", res.status, ms);
  // Held while the whole line is written, so lines from different workers do not mix.
  std::lock_guard lock(state.log_mutex);
  std::cout << iso_time(unix_now()) << " " << req.method << " " << req.path << line << std::endl;
}

// ---- setup ----

template <class Handler>
httplib::Server::Handler guarded(State& state, Handler handler) {
  // Keeps a reference to State and a copy of the handler. The server that stores this callback is
  // itself a member of State, so the reference lasts as long as the callback can be called.
  return [&state, handler](const Request& req, Response& res) { handler(state, req, res); };
}

void register_routes(State& state) {
  auto& http = state.http;
  // Long downloads, keep-alive and slow connections each hold a worker: workers are added as
  // connections come, and the read deadline frees the slow ones.
  http.new_task_queue = [] { return new ConnectionPool(kMaxWorkers); };
  // Reads the settings from State, so create has to move them there before it calls this function.
  http.set_request_deadline(std::chrono::seconds(state.settings.request_deadline_seconds));
  http.set_payload_max_length(kMaxBody);
  http.set_pre_routing_handler(
      [&state](const Request& req, Response& res) { return before_routing(state, req, res); });
  http.set_logger([&state](const Request& req, const Response& res) { log_request(state, req, res); });
  http.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
    std::string reason = "internal error";
    // Throwing the pointer again is the way to get at the exception's type. What does not derive
    // from std::exception leaves the plain text.
    try {
      if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
      reason += std::string(": ") + e.what();
    } catch (...) {
    }
    reply_internal(res, reason);
  });
  // Statuses without a body of their own (unknown routes, oversized bodies) still answer JSON.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    // The library calls this for error replies from handlers as well. Those already have a body,
    // which must not be replaced.
    if (!res.body.empty() || res.content_length_ > 0 || res.content_provider_)
      return httplib::Server::HandlerResponse::Unhandled;
    reply_error(res, res.status, res.status == 404 ? "Not found" : "Request failed");
    return httplib::Server::HandlerResponse::Handled;
  }));

  // Matches each path, so preflights need no entry of their own per route.
  http.Options(".*", guarded(state, handle_preflight));
  http.Post("/api/auth/login", guarded(state, handle_login));
  http.Post("/api/auth/refresh", guarded(state, handle_refresh));
  http.Get("/api/plugins/versions", guarded(state, handle_catalogue));
  http.Post("/api/downloads/request", guarded(state, handle_download_request));
  http.Get("/api/downloads/history", guarded(state, handle_history));
  http.Get("/api/support", guarded(state, handle_tickets));
  http.Post("/api/support", guarded(state, handle_new_ticket));
  // The group takes one path segment without slashes, which the handler reads as matches[1].
  http.Post(R"(/api/support/([^/]+)/reply)", guarded(state, handle_ticket_reply));
  http.Get("/api/manager/latest", guarded(state, handle_manager_latest));
  http.Get("/api/plugins/manager-version", guarded(state, handle_manager_version));
  http.Get("/api/health", [](const Request&, Response& res) { reply_json(res, 200, Json{{"ok", true}}); });
  http.Get(R"(/packages/([^/]+))", guarded(state, handle_package));
  http.Get(R"(/downloads/manager/([^/]+))", guarded(state, handle_manager_image));
  http.Get("/account", [](const Request& req, Response& res) {
    // Only the presence of forgot counts, not its value.
    res.set_content(account_page(req.has_param("forgot")), "text/html; charset=utf-8");
  });
  http.Post("/account/reset", [](const Request&, Response& res) {
    res.set_content(reset_sent_page(), "text/html; charset=utf-8");
  });
  http.Get("/download", [&state](const Request&, Response& res) {
    std::optional<std::string> link, version;
    if (state.manager_release) {
      link = manager_image_url(state);
      version = state.manager_release->version;
    }
    res.set_content(download_page(version, link), "text/html; charset=utf-8");
  });
}

}  // namespace

ServiceServer::ServiceServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServiceServer::~ServiceServer() { stop(); }

Result<std::unique_ptr<ServiceServer>> ServiceServer::create(ServiceSettings settings) {
  auto state = std::make_unique<State>();
  // Comes first, because the signing key read below exists only after seeding.
  auto seeded = prepare_data_dir(settings);
  if (!seeded) return std::move(seeded).take_error();
  state->seeded = *seeded;
  {
    // The block closes this connection as soon as the key has been read.
    auto db = open_database(settings.data_dir);
    if (!db) return std::move(db).take_error();
    auto key = meta_value(**db, "url_signing_key");
    if (!key) return std::move(key).take_error();
    if (!*key) return fail("data folder has no signing key: " + settings.data_dir.string());
    state->signing_key = **key;
  }
  state->limiter = std::make_unique<LoginLimiter>(settings.login_attempts,
                                                  std::chrono::seconds(settings.login_window_seconds));

  // The library's default also sets SO_REUSEPORT, which lets a second service bind the same port
  // and silently share its requests: keep only SO_REUSEADDR so a taken port is refused.
  state->http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  if (settings.port == 0) {
    int port = state->http.bind_to_any_port(settings.host);
    if (port <= 0) return fail("failed to bind a free port on " + settings.host);
    // Puts the port that the system chose into the settings, which the links are later built from.
    // Leaving 0 there would put it into them.
    settings.port = port;
  } else if (!state->http.bind_to_port(settings.host, settings.port)) {
    return fail("failed to bind " + settings.host + ":" + std::to_string(settings.port) + " (is it in use?)");
  }
  state->http.widen_backlog();
  state->port = settings.port;
  // Built after the port is known: the generated image lives in the data folder.
  auto release = resolve_manager_release(settings);
  if (!release) return std::move(release).take_error();
  state->manager_release = *release;
  // Moved only now, since the steps above still read the local copy. Routes come after it and
  // nothing is served until run, so no request sees a half-filled State.
  state->settings = std::move(settings);
  register_routes(*state);
  return std::unique_ptr<ServiceServer>(new ServiceServer(std::move(state)));
}

int ServiceServer::port() const { return state_->port; }

std::string ServiceServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

bool ServiceServer::seeded() const { return state_->seeded; }

const ServiceSettings& ServiceServer::settings() const { return state_->settings; }

// Blocks the calling thread until stop is called from another one. The port is already bound by
// create.
void ServiceServer::run() { state_->http.listen_after_bind(); }

// Can run twice, once by the owner and once from the destructor. The test covers an object without
// a state.
void ServiceServer::stop() {
  if (state_) state_->http.stop();
}

}  // namespace ka::service
