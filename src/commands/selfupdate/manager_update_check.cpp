/*
 * Finds out whether a newer manager exists by asking up to two endpoints in turn. The first
 * attempt swallows its failures and yields either a final answer, with or without an update, or a
 * request to go on to the older endpoint, whose transport and parse failures are the ones a caller
 * sees. Answers are read leniently: a member that is missing or of the wrong type counts as
 * absent.
 */
#include "commands/selfupdate/manager_update_check.h"

#include "commands/base/build_settings.h"
#include "commands/base/http_get.h"
#include "commands/base/semver.h"
#include "commands/engine/verified_download.h"

namespace ka {
namespace {

// The endpoint paths begin with a slash, so one left here would be doubled. A base of nothing but
// slashes becomes empty.
std::string without_trailing_slashes(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The pointer leads into object and is valid only as long as that is; null covers a missing key as
// well as a value that is no object.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

enum class Outcome { answered, ask_older };

// The default value means no usable answer, which is why returning an empty one leads on to the
// older endpoint. The outcome answered with an empty info is final: nothing newer exists.
struct LatestAnswer {
  Outcome outcome = Outcome::ask_older;
  std::optional<ManagerUpdateInfo> info;
};

// The current release endpoint; none of its failures is reported.
LatestAnswer ask_latest_release(const std::string& base, const std::string& platform,
                                const UpdateCheckSettings& settings) {
  auto response = http_get(base + "/api/manager/latest?platform=" + platform, settings.timeout);
  if (!response || !is_success(response->status)) return {};
  Json body = Json::parse(response->body, nullptr, false);
  if (body.is_discarded()) return {};

  // Used when the release member is missing: each lookup on a null value comes back empty, so the
  // version test below ends the attempt.
  static const Json nothing;
  const Json* found = member(body, "release");
  const Json& release = found != nullptr ? *found : nothing;
  ManagerUpdateInfo info;
  info.version = string_member(release, "version").value_or("");
  info.download_url = string_member(release, "downloadUrl").value_or("");
  info.sha256 = string_member(release, "sha256").value_or("");
  info.release_notes = string_member(release, "releaseNotes");

  if (info.version.empty()) return {};
  // Tested before the download address, so a release that is not newer settles the matter even
  // without one; a newer release without one goes to the older endpoint.
  if (!is_newer_version(info.version, settings.running_version)) return {Outcome::answered, std::nullopt};
  if (info.download_url.empty()) return {};
  info.filename = filename_from_url(info.download_url);
  info.can_auto_install = !info.sha256.empty();
  return {Outcome::answered, std::move(info)};
}

Result<std::optional<ManagerUpdateInfo>> ask_older_endpoint(const std::string& base,
                                                            const UpdateCheckSettings& settings) {
  auto response = http_get(base + "/api/plugins/manager-version", settings.timeout);
  if (!response) return fail("version check request failed: " + response.error());
  // An error status means no update here, while a request that got no response is reported.
  if (!is_success(response->status)) return std::optional<ManagerUpdateInfo>();
  Json body;
  try {
    body = Json::parse(response->body);
  } catch (const Json::parse_error& error) {
    return fail(std::string("failed to parse version response: ") + error.what());
  }

  auto latest = string_member(body, "latestVersion");
  if (!latest || latest->empty() || !is_newer_version(*latest, settings.running_version))
    return std::optional<ManagerUpdateInfo>();
  // sha256 and filename stay empty and can_auto_install false, so an update found this way is not
  // marked for automatic installation.
  ManagerUpdateInfo info;
  info.version = *latest;
  info.download_url = string_member(body, "downloadUrl").value_or(settings.download_page_url);
  info.release_notes = string_member(body, "releaseNotes");
  return std::optional<ManagerUpdateInfo>(std::move(info));
}

}  // namespace

Json to_json(const ManagerUpdateInfo& info) {
  Json json = Json::object();
  json["version"] = info.version;
  json["downloadUrl"] = info.download_url;
  json["sha256"] = info.sha256;
  json["filename"] = info.filename;
  json["releaseNotes"] = info.release_notes ? Json(*info.release_notes) : Json(nullptr);
  json["canAutoInstall"] = info.can_auto_install;
  return json;
}

UpdateCheckSettings default_update_check_settings() {
  return {settings::manager_version, settings::download_page_url, std::chrono::seconds(30)};
}

Result<std::optional<ManagerUpdateInfo>> check_manager_update(const std::string& api_base,
                                                              const std::string& platform,
                                                              const UpdateCheckSettings& settings) {
  const std::string base = without_trailing_slashes(api_base);
  LatestAnswer latest = ask_latest_release(base, platform, settings);
  if (latest.outcome == Outcome::answered) return std::move(latest.info);
  return ask_older_endpoint(base, settings);
}

}  // namespace ka
