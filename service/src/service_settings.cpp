/*
 * Builds the service settings in layers: built-in defaults first, then an optional JSON file, then
 * the command-line options. Callers start from default_settings and pass the result to
 * parse_command_line, which applies the file itself before it reads the other options. The layers
 * write into one shared ServiceSettings object, so a later layer changes just what it names and
 * the rest keeps its earlier value. Bad input comes back as a failed Result or Status, and
 * whatever was written before the failure stays written. Both input forms share the small parsers
 * at the top for the expiry and wrong-digest values, so those words mean the same in either place.
 */
#include "service_settings.h"

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "commands/base/build_settings.h"
#include "commands/base/json.h"

#ifndef KA_SERVICE_DEFAULT_DATA
// The build can define this and the port below; these values apply when it does not. The path is
// relative, and default_settings stores it that way.
#define KA_SERVICE_DEFAULT_DATA "service-data"
#endif
#ifndef KA_SERVICE_DEFAULT_PORT
#define KA_SERVICE_DEFAULT_PORT 47820
#endif

namespace ka::service {
namespace {

// The whole text must be one decimal number within low and high, both inclusive. from_chars stops
// at the first character it cannot use, so for "80x" the end pointer rests on the x and the
// comparison with the text's end rejects it. Empty text, a leading space or plus sign, and a
// number too large for int64_t set ec and fail as well.
Result<int64_t> parse_number(const std::string& text, const std::string& what, int64_t low, int64_t high) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return fail("invalid " + what + ": " + text);
  return value;
}

// An empty text counts as "none", so both select the normal lifetime. Matching is case-sensitive.
Result<TokenExpiry> parse_expiry(const std::string& text) {
  if (text == "none" || text.empty()) return TokenExpiry::normal;
  if (text == "login") return TokenExpiry::login;
  if (text == "all") return TokenExpiry::all;
  return fail("invalid token expiry (none, login or all): " + text);
}

// Splits at the last equals sign, so the path may contain others: "/a?b=c=503" gives the path
// "/a?b=c" and status 503. An equals sign at position 0 would leave an empty path and is refused.
Result<RouteFailure> parse_route_failure(const std::string& text) {
  auto equals = text.rfind('=');
  if (equals == std::string::npos || equals == 0) return fail("invalid route failure (PATH=STATUS): " + text);
  auto status = parse_number(text.substr(equals + 1), "route failure status", 100, 599);
  // The number parser returns a different Result type, so its error is moved out and returned on
  // its own.
  if (!status) return std::move(status).take_error();
  return RouteFailure{text.substr(0, equals), static_cast<int>(*status)};
}

// Stores "all" as "*", the same mark that a JSON value of true sets in apply_faults; other text is
// kept as the slug to match.
std::string wrong_digest_target(const std::string& text) { return text == "all" ? "*" : text; }

// The JSON library reports a missing key or a mismatched type by throwing; both become a failed
// Result here, naming the full key such as "faults.delayMs". Optional keys must therefore be
// tested with contains first, or their absence would be an error.
template <class T>
Result<T> get_field(const Json& object, const char* key, const std::string& where) {
  try {
    return object.at(key).get<T>();
  } catch (const std::exception&) {
    return fail("invalid settings value for " + where + key);
  }
}

// Refuses unknown keys, so a misspelt setting stops with an error instead of being ignored. The
// object check comes first because the callers look up keys right afterwards. A new setting must
// be added to the caller's list, or files that use it are rejected.
Status check_keys(const Json& object, const std::set<std::string>& known, const std::string& where) {
  if (!object.is_object()) return fail("invalid settings: " + where + " must be an object");
  for (const auto& [key, value] : object.items())
    if (!known.count(key)) return fail("unknown settings key: " + where + key);
  return {};
}

// With base "/etc/app", "data" becomes "/etc/app/data" while "/srv/data" stays unchanged.
std::filesystem::path resolve(const std::filesystem::path& base, const std::string& text) {
  std::filesystem::path path(text);
  return path.is_absolute() ? path : base / path;
}

// Fields are written as they are read, so a failure halfway leaves the earlier ones changed. Keys
// that are absent leave their fields alone.
Status apply_faults(Faults& faults, const Json& json) {
  if (auto keys = check_keys(
          json, {"delayMs", "failRoutes", "cutDownloadAfter", "wrongDigest", "expireTokens", "newerManager"},
          "faults.");
      !keys)
    return keys;
  if (json.contains("delayMs")) {
    auto value = get_field<int>(json, "delayMs", "faults.");
    if (!value || *value < 0) return fail("invalid settings value for faults.delayMs");
    faults.delay_ms = *value;
  }
  if (json.contains("failRoutes")) {
    // Iterating also works on a JSON object, visiting its values, so the array type has to be
    // checked explicitly.
    if (!json["failRoutes"].is_array()) return fail("invalid settings value for faults.failRoutes");
    for (const auto& item : json["failRoutes"]) {
      if (!item.is_object() || !item.contains("path") || !item["path"].is_string())
        return fail("invalid settings value for faults.failRoutes");
      // The status is optional in the file and falls back to 500, whereas the command-line form
      // PATH=STATUS requires it.
      RouteFailure failure{item["path"].get<std::string>(), 500};
      if (item.contains("status")) {
        if (!item["status"].is_number_integer()) return fail("invalid settings value for faults.failRoutes");
        failure.status = item["status"].get<int>();
        if (failure.status < 100 || failure.status > 599)
          return fail("invalid settings value for faults.failRoutes");
      }
      // Appended after the whole entry is validated, and later --fail-route options add to the
      // same list.
      faults.fail_routes.push_back(failure);
    }
  }
  if (json.contains("cutDownloadAfter")) {
    auto value = get_field<uint64_t>(json, "cutDownloadAfter", "faults.");
    if (!value) return std::move(value).take_error();
    faults.cut_download_after = *value;
  }
  if (json.contains("wrongDigest")) {
    const auto& value = json["wrongDigest"];
    // Accepts two forms: true targets every slug, and a string names one slug or "all". False
    // leaves the current target unchanged.
    if (value.is_boolean()) {
      if (value.get<bool>()) faults.wrong_digest = "*";
    } else if (value.is_string()) {
      faults.wrong_digest = wrong_digest_target(value.get<std::string>());
    } else {
      return fail("invalid settings value for faults.wrongDigest");
    }
  }
  if (json.contains("expireTokens")) {
    auto text = get_field<std::string>(json, "expireTokens", "faults.");
    if (!text) return std::move(text).take_error();
    auto expiry = parse_expiry(*text);
    if (!expiry) return std::move(expiry).take_error();
    faults.expire_tokens = *expiry;
  }
  if (json.contains("newerManager")) {
    auto value = get_field<bool>(json, "newerManager", "faults.");
    if (!value) return std::move(value).take_error();
    faults.newer_manager = *value;
  }
  return {};
}

// Copies the release fields that are present. Only the image is a path, so it alone is resolved
// against the settings file's folder.
Status apply_release(ManagerRelease& release, const Json& json, const std::filesystem::path& base) {
  if (auto keys =
          check_keys(json, {"version", "image", "releaseNotes", "sha256", "platform"}, "managerRelease.");
      !keys)
    return keys;
  // This list repeats the one given to check_keys. A new field needs an entry in both and its own
  // assignment below; if it were missing here, it would be accepted and then ignored.
  for (const char* key : {"version", "image", "releaseNotes", "sha256", "platform"}) {
    if (!json.contains(key)) continue;
    auto value = get_field<std::string>(json, key, "managerRelease.");
    if (!value) return std::move(value).take_error();
    std::string name = key;
    if (name == "version") release.version = *value;
    if (name == "image") release.image = resolve(base, *value);
    if (name == "releaseNotes") release.release_notes = *value;
    if (name == "sha256") release.sha256 = *value;
    if (name == "platform") release.platform = *value;
  }
  return {};
}

}  // namespace

// The starting layer. Fields not assigned here keep the initial values from the ServiceSettings
// type.
ServiceSettings default_settings() {
  ServiceSettings settings;
  settings.port = KA_SERVICE_DEFAULT_PORT;
  settings.data_dir = KA_SERVICE_DEFAULT_DATA;
  settings.current_manager_version = ka::settings::manager_version;
  return settings;
}

// Expects settings to hold defaults already, since absent keys are skipped. After a failure the
// object may be partly updated, so the caller should not go on with it.
Status apply_settings_file(ServiceSettings& settings, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return fail("failed to read settings file " + file.string());
  Json json;
  try {
    json = Json::parse(in);
  } catch (const std::exception& error) {
    return fail("failed to parse settings file " + file.string() + ": " + error.what());
  }
  // Made absolute before the parent is taken, because a bare "settings.json" has an empty parent.
  // This way relative paths in the file start at the file's own folder, whatever the working
  // directory is.
  auto base = std::filesystem::absolute(file).parent_path();
  if (auto keys =
          check_keys(json,
                     {"port", "data", "publicBaseUrl", "demoEmail", "demoPassword", "accessTokenMinutes",
                      "refreshTokenDays", "grantMinutes", "loginAttempts", "loginWindowSeconds",
                      "requestDeadlineSeconds", "corsOrigins", "chunkedDownloads", "currentManagerVersion",
                      "managerRelease", "faults", "quiet"},
                     "");
      !keys)
    return keys;

  // Writes the target only after both the type and the inclusive range have been checked. A
  // missing key is a success that changes nothing.
  auto integer = [&](const char* key, int& target, int low, int high) -> Status {
    if (!json.contains(key)) return {};
    auto value = get_field<int>(json, key, "");
    if (!value || *value < low || *value > high)
      return fail(std::string("invalid settings value for ") + key);
    target = *value;
    return {};
  };
  auto text = [&](const char* key, std::string& target) -> Status {
    if (!json.contains(key)) return {};
    auto value = get_field<std::string>(json, key, "");
    if (!value) return std::move(value).take_error();
    target = *value;
    return {};
  };
  auto flag = [&](const char* key, bool& target) -> Status {
    if (!json.contains(key)) return {};
    auto value = get_field<bool>(json, key, "");
    if (!value) return std::move(value).take_error();
    target = *value;
    return {};
  };

  // The braced list is evaluated completely, left to right, before the loop body runs. With port
  // 70000 and grantMinutes 30, grant_minutes is already set to 30 when the port error is returned.
  // If several entries are wrong, the first in this order is reported.
  for (Status status :
       {integer("port", settings.port, 0, 65535),
        integer("accessTokenMinutes", settings.access_token_minutes, 1, 60 * 24 * 365),
        integer("refreshTokenDays", settings.refresh_token_days, 1, 3650),
        integer("grantMinutes", settings.grant_minutes, 1, 60 * 24 * 365),
        integer("loginAttempts", settings.login_attempts, 1, 1000000),
        integer("loginWindowSeconds", settings.login_window_seconds, 1, 86400),
        integer("requestDeadlineSeconds", settings.request_deadline_seconds, 1, 3600),
        text("publicBaseUrl", settings.public_base_url), text("demoEmail", settings.demo_email),
        text("demoPassword", settings.demo_password),
        text("currentManagerVersion", settings.current_manager_version),
        flag("chunkedDownloads", settings.chunked_downloads), flag("quiet", settings.quiet)}) {
    if (!status) return status;
  }
  if (json.contains("data")) {
    auto value = get_field<std::string>(json, "data", "");
    if (!value) return std::move(value).take_error();
    settings.data_dir = resolve(base, *value);
  }
  // The file's list replaces the current origins, while --cors-origin appends to whatever is
  // there.
  if (json.contains("corsOrigins")) {
    auto value = get_field<std::vector<std::string>>(json, "corsOrigins", "");
    if (!value) return std::move(value).take_error();
    settings.cors_origins = *value;
  }
  if (json.contains("managerRelease"))
    if (auto status = apply_release(settings.manager_release, json["managerRelease"], base); !status)
      return status;
  if (json.contains("faults"))
    if (auto status = apply_faults(settings.faults, json["faults"]); !status) return status;
  return {};
}

// Walks the arguments twice: once to find the settings file, once to apply the options. If
// --settings is repeated, the last file wins and is the only one read. Arguments that are not
// options are collected in order for the caller.
Result<CommandLine> parse_command_line(ServiceSettings& settings, const std::vector<std::string>& args) {
  CommandLine line;
  // The settings file comes first so that every option on the command line overrides it.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--settings") line.settings_file = args[i + 1];
  if (line.settings_file)
    if (auto status = apply_settings_file(settings, *line.settings_file); !status)
      return std::move(status).take_error();

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Advances the loop's own index, so the value is not examined again as an argument. For
    // "--port 8080 seed", i moves from 0 to 1 here and the loop continues at "seed". The reference
    // arg stays bound to the option's element, so messages and comparisons made afterwards still
    // see "--port".
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail("missing value for " + arg);
      return args[++i];
    };
    auto number = [&](int64_t low, int64_t high) -> Result<int64_t> {
      auto text = value();
      if (!text) return std::move(text).take_error();
      return parse_number(*text, arg, low, high);
    };
    Status status;
    if (arg == "--settings") {
      // The file was applied before this loop, so its name is just stepped over.
      ++i;
    } else if (arg == "--data") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      // Kept as typed, unlike "data" in the settings file, which is resolved against that file's
      // folder. The same holds for --manager-image.
      settings.data_dir = *v;
    } else if (arg == "--port") {
      auto v = number(0, 65535);
      if (!v) return std::move(v).take_error();
      // The range check above guarantees that the value fits an int.
      settings.port = static_cast<int>(*v);
    } else if (arg == "--public-url") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      settings.public_base_url = *v;
    } else if (arg == "--demo-email" || arg == "--demo-password") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      (arg == "--demo-email" ? settings.demo_email : settings.demo_password) = *v;
    } else if (arg == "--access-token-minutes") {
      auto v = number(1, 60 * 24 * 365);
      if (!v) return std::move(v).take_error();
      settings.access_token_minutes = static_cast<int>(*v);
    } else if (arg == "--login-attempts") {
      auto v = number(1, 1000000);
      if (!v) return std::move(v).take_error();
      settings.login_attempts = static_cast<int>(*v);
    } else if (arg == "--cors-origin") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      settings.cors_origins.push_back(*v);
    } else if (arg == "--chunked") {
      // Switches without a value can only turn something on; no option turns off a flag that the
      // settings file enabled.
      settings.chunked_downloads = true;
    } else if (arg == "--quiet") {
      settings.quiet = true;
    } else if (arg == "--manager-version" || arg == "--manager-image" || arg == "--manager-notes" ||
               arg == "--manager-sha256") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      auto& release = settings.manager_release;
      if (arg == "--manager-version") release.version = *v;
      if (arg == "--manager-image") release.image = *v;
      if (arg == "--manager-notes") release.release_notes = *v;
      if (arg == "--manager-sha256") release.sha256 = *v;
    } else if (arg == "--delay-ms") {
      auto v = number(0, 600000);
      if (!v) return std::move(v).take_error();
      settings.faults.delay_ms = static_cast<int>(*v);
    } else if (arg == "--fail-route") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      auto failure = parse_route_failure(*v);
      if (!failure) return std::move(failure).take_error();
      settings.faults.fail_routes.push_back(*failure);
    } else if (arg == "--cut-download-after") {
      // The lower bound of 0 keeps the cast to uint64_t from changing the value, and the upper
      // bound is the largest number parse_number can return.
      auto v = number(0, INT64_MAX);
      if (!v) return std::move(v).take_error();
      settings.faults.cut_download_after = static_cast<uint64_t>(*v);
    } else if (arg == "--wrong-digest") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      settings.faults.wrong_digest = wrong_digest_target(*v);
    } else if (arg == "--expire-tokens") {
      auto v = value();
      if (!v) return std::move(v).take_error();
      auto expiry = parse_expiry(*v);
      if (!expiry) return std::move(expiry).take_error();
      settings.faults.expire_tokens = *expiry;
    } else if (arg == "--newer-manager") {
      settings.faults.newer_manager = true;
    } else if (arg.rfind("--", 0) == 0) {
      // Comes after the known names, so anything else that starts with two dashes is an error. A
      // single leading dash does not match and is kept as a word.
      return fail("unknown option: " + arg);
    } else {
      line.words.push_back(arg);
    }
    if (!status) return std::move(status).take_error();
  }
  return line;
}

std::string base_url(const ServiceSettings& settings) {
  std::string url = settings.public_base_url.empty() ? "http://127.0.0.1:" + std::to_string(settings.port)
                                                     : settings.public_base_url;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The text is printed as written, and its defaults (15 minutes, 10 sign-ins) are typed by hand, so
// they must be edited together with the settings. A new option needs a line here and a branch in
// parse_command_line.
std::string usage_text() {
  return R"(usage:
  kestrune-service [OPTIONS]                      serve (seeds the data folder on first start)
  kestrune-service [OPTIONS] reply TICKET_ID TEXT  add the maker's reply to a support ticket
  kestrune-service [OPTIONS] publish SLUG VERSION [NOTES]
                                                  publish a new plug-in version with its packages
  kestrune-service [OPTIONS] seed                 create and seed the data folder, then exit

options:
  --data DIR                 data folder (database and packages)
  --port N                   port on 127.0.0.1 (0 picks a free one)
  --settings FILE            JSON settings file; options given here override it
  --public-url URL           base of the URLs in download grants
  --demo-email TEXT          demo account e-mail (used when seeding)
  --demo-password TEXT       demo account password (used when seeding)
  --access-token-minutes N   access token lifetime (default 15)
  --login-attempts N         failed sign-ins allowed per e-mail address and window (default 10)
  --cors-origin ORIGIN       one more allowed browser origin (repeatable)
  --chunked                  serve packages chunked, without Content-Length
  --manager-version V        publish a manager release with this version
  --manager-image FILE       its disk image; the digest is computed from it
  --manager-notes TEXT       its release notes
  --manager-sha256 HEX       digest to announce instead of the computed one
  --quiet                    no request log lines

fault switches (off by default):
  --delay-ms N               wait N ms before answering every request
  --fail-route PATH=STATUS   answer PATH (a trailing * matches a prefix) with STATUS
  --cut-download-after N     drop package and image downloads after N bytes
  --wrong-digest SLUG|all    announce a wrong SHA-256 in download grants
  --expire-tokens login|all  access tokens from sign-in (or all) are expired at once
  --newer-manager            announce a newer manager release
)";
}

}  // namespace ka::service
