// The catalogue, download grants, version history and the package files behind them.

#include <zip.h>

#include <set>

#include "admin.h"
#include "crypto.h"
#include "service_fixture.h"

namespace ka::test {
namespace {

// Every test here calls start() itself, because settings_ must have its final values before the
// server is created from a copy of them. The helpers then work on the running service through the
// fixture's client.
class Catalogue : public ServiceTest {
 protected:
  Json catalogue(const std::string& token) { return json_of(get("/api/plugins/versions", token))["plugins"]; }

  // An empty version leaves the key out of the body, and the service then grants the newest
  // release. A missing answer or any status but 200 becomes a null Json, so tests read success as
  // is_object() and refusal as is_null(). Platforms are written with a hyphen here, while the
  // catalogue's keys use an underscore: "macos-arm64" against "macos_arm64".
  Json grant(const std::string& token, const std::string& product_id, const std::string& version = "",
             const std::string& platform = "macos-arm64") {
    Json body{{"productId", product_id}, {"platform", platform}, {"betaOnly", false}};
    if (!version.empty()) body["version"] = version;
    auto res = post("/api/downloads/request", body, token);
    if (!res || res->status != 200) return Json();
    return json_of(res);
  }

  // Names of the entries of a zip held in memory.
  static std::set<std::string> zip_names(const std::string& bytes) {
    std::set<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, so the source only borrows the bytes and the
    // string must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
      // zip_open_from_source takes over the source only when it succeeds. After a failed open it
      // still belongs to this function and has to be freed here, whereas zip_close releases it on
      // the normal path.
      if (source) zip_source_free(source);
      return names;
    }
    // Folders stored as entries of their own are listed too, with a trailing slash, so an exact
    // comparison has to name them.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
      names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    zip_close(archive);
    return names;
  }
};

// The artwork picks its drawing from keywords in the slug; the demo catalogue shows every one.
std::string artwork_family(const std::string& slug) {
  // Order matters, because the first family with a matching word wins. A slug holding both "comp"
  // and "bass" would be dynamics, not drive. Words match anywhere in the slug, so "saturat" covers
  // both saturator and saturation, and "tape-echo" passes eq and dynamics before "tape" makes it
  // space.
  const std::vector<std::pair<std::string, std::vector<std::string>>> rules = {
      {"eq", {"eq", "filter", "tilt"}},
      {"dynamics", {"comp", "glue", "limit", "gate", "master", "transient"}},
      {"space", {"verb", "delay", "tape", "room", "chorus", "echo", "grain", "freeze"}},
      {"drive", {"drive", "bass", "saturat", "analog"}},
      {"air", {"air"}},
      {"voice", {"vocal", "chord", "voice"}}};
  for (const auto& [family, words] : rules)
    for (const auto& word : words)
      if (slug.find(word) != std::string::npos) return family;
  // The family test expects "spectrum" as well, so the seeded catalogue must keep at least one
  // slug without any of these words.
  return "spectrum";
}

// Walks the whole seeded catalogue and compares each product with its own history. The counts and
// the family set at the end are exact, so a change to the seeded products may need a change here.
TEST_F(Catalogue, ListsProductsWithReleasesPerPlatformKey) {
  start();
  std::string token = access_token();
  Json plugins = catalogue(token);
  ASSERT_TRUE(plugins.is_array());
  EXPECT_GE(plugins.size(), 10u);
  std::set<std::string> families;
  int beta_products = 0, without_arm = 0;
  for (const auto& p : plugins) {
    SCOPED_TRACE(p.dump());
    // These type checks are fatal so that the typed reads further down don't run on a value of the
    // wrong kind.
    ASSERT_TRUE(p["productId"].is_string() && p["slug"].is_string() && p["name"].is_string());
    ASSERT_TRUE(p["description"].is_string() && p["betaOnly"].is_boolean() && p["platforms"].is_object());
    for (const auto& [key, release] : p["platforms"].items()) {
      // A hyphen in a key would mean the request spelling had leaked into the catalogue.
      EXPECT_EQ(key.find('-'), std::string::npos);
      EXPECT_TRUE(release["version"].is_string());
      EXPECT_TRUE(release["releaseNotes"].is_string());
      EXPECT_EQ(release["betaOnly"], p["betaOnly"]);
    }
    std::string slug = p["slug"];
    // The length check keeps size() - 5 from wrapping round on a short slug, which would make
    // substr throw. For "grain-cloud-beta", 16 characters long, substr(11) is "-beta".
    bool beta_slug = slug.size() > 5 && slug.substr(slug.size() - 5) == "-beta";
    EXPECT_EQ(beta_slug, p["betaOnly"].get<bool>());
    beta_products += beta_slug;
    without_arm += !p["platforms"].contains("macos_arm64");
    // The suffix is cut off first, so a beta product is sorted by its plain slug:
    // "grain-cloud-beta" is looked up as "grain-cloud" and lands in space.
    families.insert(artwork_family(beta_slug ? slug.substr(0, slug.size() - 5) : slug));

    // Two to four versions each, newest first, with dates and notes.
    std::string platform = p["platforms"].contains("macos_arm64") ? "macos-arm64" : "windows-x64";
    // The product without an Apple-silicon build is asked for its Windows history instead, so no
    // product is skipped.
    auto history =
        get("/api/downloads/history?productId=" + p["productId"].get<std::string>() + "&platform=" + platform,
            token);
    ASSERT_EQ(history->status, 200);
    Json versions = json_of(history)["versions"];
    EXPECT_GE(versions.size(), 2u);
    EXPECT_LE(versions.size(), 4u);
    // The first history entry must be the version the catalogue shows, which ties the two
    // endpoints together and pins the newest-first order.
    EXPECT_EQ(versions[0]["version"],
              p["platforms"][platform == "macos-arm64" ? "macos_arm64" : "windows_x64"]["version"]);
    for (const auto& v : versions) EXPECT_TRUE(v["releasedAt"].is_string() && v["releaseNotes"].is_string());
  }
  EXPECT_EQ(beta_products, 1);
  EXPECT_EQ(without_arm, 1);
  // Set equality works both ways: a family with no product fails, and so does one that isn't
  // listed.
  EXPECT_EQ(families,
            (std::set<std::string>{"eq", "dynamics", "space", "drive", "air", "voice", "spectrum"}));
}

// Follows the route a client takes: ask for a grant, fetch its URL, then hash the received bytes
// and compare them with the digest in the grant.
TEST_F(Catalogue, GrantThenDownloadGivesThePackageItsDigestNames) {
  start();
  std::string token = access_token();
  Json latest = grant(token, "prod-tape-echo");
  ASSERT_TRUE(latest.is_object());
  EXPECT_EQ(latest["version"], "1.4.0");
  // rfind with start position 0 can only match at the very beginning, so a result of 0 means the
  // URL starts with this server's own address and port.
  ASSERT_EQ(
      latest["url"].get<std::string>().rfind("http://127.0.0.1:" + std::to_string(service_->port()) + "/", 0),
      0u);

  // No token is sent with the download. The query part of the granted link is what lets the
  // request through.
  auto package = get(local_path(latest["url"]));
  ASSERT_TRUE(package);
  ASSERT_EQ(package->status, 200);
  EXPECT_EQ(package->get_header_value("Content-Length"), std::to_string(package->body.size()));
  EXPECT_EQ(service::sha256_hex(package->body), latest["sha256"]);
  EXPECT_GT(package->body.size(), 200u * 1024);
  // Only the presence of these four entries is checked, so the package may hold more. The Linux
  // test compares the full list.
  auto names = zip_names(package->body);
  for (const char* name :
       {"Tape Echo.vst3/Contents/Info.plist", "Tape Echo.vst3/Contents/MacOS/Tape Echo",
        "Tape Echo.component/Contents/Info.plist", "Tape Echo.component/Contents/MacOS/Tape Echo"})
    EXPECT_TRUE(names.count(name)) << name;

  // An older version is that version's own package.
  Json older = grant(token, "prod-tape-echo", "1.2.0");
  ASSERT_TRUE(older.is_object());
  EXPECT_EQ(older["version"], "1.2.0");
  // Different digests show that the older grant doesn't simply point at the newest package under
  // another version number.
  EXPECT_NE(older["sha256"], latest["sha256"]);
  auto old_package = get(local_path(older["url"]));
  EXPECT_EQ(service::sha256_hex(old_package->body), older["sha256"]);
}

TEST_F(Catalogue, EveryProductButOneHasLinuxBuildsWithTheLinuxBundleLayout) {
  start();
  std::string token = access_token();
  for (const auto& p : catalogue(token)) {
    const Json& platforms = p["platforms"];
    // This one product has no Linux build, and the null grant at the end of the test checks the
    // same gap from the download side.
    if (p["slug"] == "legacy-gate") {
      EXPECT_FALSE(platforms.contains("linux_x64"));
      continue;
    }
    ASSERT_TRUE(platforms.contains("linux_x64")) << p["slug"];
    const std::string newest = platforms.contains("macos_arm64") ? "macos_arm64" : "macos_x64";
    // Linux must offer the same version as the Mac build, so a release that reaches only one of
    // them fails here.
    EXPECT_EQ(platforms["linux_x64"]["version"], platforms[newest]["version"]) << p["slug"];
  }

  Json latest = grant(token, "prod-tape-echo", "", "linux-x64");
  ASSERT_TRUE(latest.is_object());
  EXPECT_EQ(latest["version"], "1.4.0");
  auto package = get(local_path(latest["url"]));
  ASSERT_TRUE(package && package->status == 200);
  EXPECT_EQ(service::sha256_hex(package->body), latest["sha256"]);
  // The comparison is exact, folder entries included, so a stray file or a Mac-style folder in the
  // Linux package fails the test.
  EXPECT_EQ(zip_names(package->body),
            (std::set<std::string>{
                "Tape Echo.vst3/", "Tape Echo.vst3/Contents/", "Tape Echo.vst3/Contents/x86_64-linux/",
                "Tape Echo.vst3/Contents/x86_64-linux/Tape Echo.so", "Tape Echo.vst3/Contents/Resources/",
                "Tape Echo.vst3/Contents/Resources/moduleinfo.json", "Read Me.txt"}));
  EXPECT_TRUE(grant(token, "prod-tape-echo", "1.2.0", "linux-x64").is_object());
  EXPECT_TRUE(grant(token, "prod-legacy-gate", "", "linux-x64").is_null());
}

// Posts the bodies directly, because grant() would turn each refusal into the same null and hide
// the status. A well-formed request for something that doesn't exist gives 404, while a missing or
// wrongly typed field gives 400.
TEST_F(Catalogue, GrantRequestsThatCannotBeMetSayWhy) {
  start();
  std::string token = access_token();
  struct Case {
    Json body;
    int status;
  } cases[] = {
      {Json{{"productId", "prod-nothing"}, {"platform", "macos-arm64"}}, 404},
      {Json{{"productId", "prod-legacy-gate"}, {"platform", "macos-arm64"}}, 404},  // no Apple-silicon build
      {Json{{"productId", "prod-tape-echo"}, {"platform", "macos-arm64"}, {"version", "9.9.9"}}, 404},
      {Json{{"platform", "macos-arm64"}}, 400},
      {Json{{"productId", 5}, {"platform", "macos-arm64"}}, 400},
      {Json{{"productId", "prod-tape-echo"}, {"platform", "macos-arm64"}, {"betaOnly", "yes"}}, 400},
  };
  for (const auto& c : cases) {
    auto res = post("/api/downloads/request", c.body, token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body.dump();
    EXPECT_FALSE(json_of(res)["error"].get<std::string>().empty()) << c.body.dump();
  }
  // The body is a valid one, so the missing token is the only reason left for the 401.
  EXPECT_EQ(post("/api/downloads/request", Json{{"productId", "prod-tape-echo"}, {"platform", "macos-arm64"}})
                ->status,
            401);
  // The beta-only product is granted like any other.
  Json beta = json_of(post(
      "/api/downloads/request",
      Json{{"productId", "prod-grain-cloud-beta"}, {"platform", "macos-arm64"}, {"betaOnly", true}}, token));
  EXPECT_EQ(beta["version"], "0.9.0");
}

TEST_F(Catalogue, PackageLinksOnlyWorkAsSigned) {
  start();
  Json latest = grant(access_token(), "prod-glue-comp");
  std::string path = local_path(latest["url"]);
  std::string file_part = path.substr(0, path.find('?'));
  // The query keeps its question mark, so file_part + query is the granted link again and each
  // variant below differs from it in one respect.
  std::string query = path.substr(path.find('?'));
  std::string other_file = "/packages/glue-comp-2.0.0-macos-arm64.zip";
  std::string flipped = query;
  // The replacement always differs from the old character: '0' becomes '1' and anything else
  // becomes '0'.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  // In turn: no signature at all, a genuine signature moved to another file, a changed signature,
  // and an encoded slash that would climb out of the packages folder.
  for (const auto& tampered : {file_part, other_file + query, file_part + flipped,
                               std::string("/packages/..%2fservice.sqlite3") + query}) {
    auto res = get(tampered);
    ASSERT_TRUE(res) << tampered;
    // Either status counts as a refusal, since what matters is that no file is served.
    EXPECT_TRUE(res->status == 403 || res->status == 404) << tampered << " " << res->status;
  }
}

TEST_F(Catalogue, FaultsCutDownloadsAndSpoilDigests) {
  // The fault names one slug, which leaves prism-eq as the control with a correct digest.
  settings_.faults.wrong_digest = "glue-comp";
  settings_.faults.cut_download_after = 10000;
  start();
  std::string token = access_token();
  Json spoiled = grant(token, "prod-glue-comp");
  Json fine = grant(token, "prod-prism-eq");
  // A broken transfer can reach the client as no result or as a short body, so both are accepted.
  // The bound of 20000 leaves room above the cut at 10000.
  auto spoiled_body = get(local_path(spoiled["url"]));
  // The cut drops the connection before the announced length.
  EXPECT_TRUE(!spoiled_body || spoiled_body->body.size() < 20000);

  // The old server must be stopped before a new one is started on the same data folder. Only the
  // cut is lifted, while the wrong digest stays set, so whole files can now be hashed.
  service_.reset();
  settings_.faults.cut_download_after.reset();
  start();
  token = access_token();
  spoiled = grant(token, "prod-glue-comp");
  fine = grant(token, "prod-prism-eq");
  // The download is complete this time, so the mismatch comes from the digest fault and not from
  // missing bytes.
  EXPECT_NE(service::sha256_hex(get(local_path(spoiled["url"]))->body), spoiled["sha256"]);
  EXPECT_EQ(service::sha256_hex(get(local_path(fine["url"]))->body), fine["sha256"]);
}

TEST_F(Catalogue, ChunkedServingHasNoLengthAndTheSameBytes) {
  settings_.chunked_downloads = true;
  start();
  Json latest = grant(access_token(), "prod-air-lift");
  auto res = get(local_path(latest["url"]));
  ASSERT_TRUE(res);
  // A chunked response has no total length to announce, so a client can't rely on Content-Length
  // for progress. The digest still has to match the joined chunks.
  EXPECT_FALSE(res->has_header("Content-Length"));
  EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
  EXPECT_EQ(service::sha256_hex(res->body), latest["sha256"]);
}

TEST_F(Catalogue, PublishingAddsANewestVersionWithPackages) {
  start();
  // The command is run with the same settings while the service is up, and the new version must
  // show without a restart.
  auto published = service::run_admin_command(settings_, {"publish", "tape-echo", "1.5.0", "Fresh reels."});
  ASSERT_TRUE(published) << published.error();
  std::string token = access_token();
  for (const auto& p : catalogue(token)) {
    if (p["slug"] != "tape-echo") continue;
    EXPECT_EQ(p["platforms"]["macos_arm64"]["version"], "1.5.0");
    EXPECT_EQ(p["platforms"]["macos_arm64"]["releaseNotes"], "Fresh reels.");
    // The publish command named no platform, yet Windows gets the version as well as the Mac.
    EXPECT_EQ(p["platforms"]["windows_x64"]["version"], "1.5.0");
  }
  Json latest = grant(token, "prod-tape-echo");
  EXPECT_EQ(latest["version"], "1.5.0");
  EXPECT_EQ(service::sha256_hex(get(local_path(latest["url"]))->body), latest["sha256"]);

  // The first case repeats the version published above, so it depends on that step having worked.
  // The others are a version with path characters, an unknown slug and a missing version.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"publish", "tape-echo", "1.5.0"},
                                              {"publish", "tape-echo", "../1.6"},
                                              {"publish", "no-such-plugin", "1.0.0"},
                                              {"publish", "tape-echo"}})
    EXPECT_FALSE(service::run_admin_command(settings_, bad)) << bad.back();
}

}  // namespace
}  // namespace ka::test
