/*
 * Prepares the data folder and fills it with demo content on its first start. That run adds the
 * user, the products, their releases with real zip files and the tickets, and writes its done mark
 * last, all in one database transaction. Publishing a version later takes the same route as
 * seeding: the package is written to disk first, then its row is added with the digest and size.
 * The transaction covers rows, not files; a repeated run builds the same file names again.
 */
#include "seed.h"

#include <string_view>
#include <vector>

#include "accounts.h"
#include "catalogue.h"
#include "crypto.h"
#include "package_builder.h"
#include "schema.h"
#include "tickets.h"

namespace ka::service {
namespace {

// One version of a product. Each platform key listed here becomes one release row and one zip; the
// Linux build is not listed, since seed adds it by itself.
struct SeedVersion {
  const char* version;
  const char* released_at;
  const char* notes;
  std::vector<const char*> platforms;
};

// The place in the list becomes the product's sort order. The slug goes into the product id and
// the package file names, so changing it changes those too.
struct SeedProduct {
  const char* slug;
  const char* name;
  const char* description;
  bool beta_only;
  std::vector<SeedVersion> versions;  // oldest first
};

// Holds no Linux key despite its name: Linux builds come from a separate pass at the end of seed.
// A product that lists only kMac still gets them.
const std::vector<const char*> kAll = {"macos_arm64", "macos_x64", "windows_x64"};
const std::vector<const char*> kMac = {"macos_arm64", "macos_x64"};
// Every version of every product also has a Linux build, except this product's.
constexpr const char* kNoLinuxBuild = "legacy-gate";
constexpr const char* kLinux = "linux_x64";

// Slugs cover every artwork family: eq, dynamics, space, drive, air, voice and the rest.
std::vector<SeedProduct> seed_products() {
  // The tables set limits on this data: slugs must differ, and a version may appear once per
  // product and platform. A version may leave out a platform that earlier ones had: Halo Meter
  // 3.2.0 has no Windows build, so Windows stays at 3.1.0.
  return {
      {"prism-eq",
       "Prism EQ",
       "Six-band equaliser with dynamic bands and a live analyser.",
       false,
       {{"1.0.0", "2025-03-04T10:00:00Z", "First release.", kAll},
        {"1.1.0", "2025-07-15T10:00:00Z", "Dynamic mode for every band.\nLower CPU use at high sample rates.",
         kAll},
        {"1.2.1", "2026-02-10T10:00:00Z",
         "Mid/side editing.\nFixes a crackle when automating the Q of band 3.", kAll}}},
      {"glue-comp",
       "Glue Comp",
       "Bus compressor that holds a mix together without squashing it.",
       false,
       {{"2.0.0", "2025-01-20T10:00:00Z", "Rebuilt detector with a vintage and a modern curve.", kAll},
        {"2.1.0", "2025-09-02T10:00:00Z", "Side-chain high-pass filter.\nNew presets by guest engineers.",
         kAll},
        {"2.1.3", "2026-05-12T10:00:00Z", "Fixes the gain-reduction meter freezing in some hosts.", kAll}}},
      {"tape-echo",
       "Tape Echo",
       "Warm tape delay with wow, flutter and a spring-loaded feedback path.",
       false,
       {{"1.2.0", "2025-02-11T10:00:00Z", "Ping-pong mode.", kAll},
        {"1.3.0", "2025-08-19T10:00:00Z", "Tempo-synced dotted and triplet times.", kAll},
        {"1.4.0", "2026-04-07T10:00:00Z", "New Worn Tape model.\nSmoother time changes while playing.",
         kAll}}},
      {"plate-verb",
       "Plate Verb",
       "A bright steel plate reverb, from short slap to endless wash.",
       false,
       {{"1.0.0", "2025-05-06T10:00:00Z", "First release.", kMac},
        {"1.0.2", "2025-11-25T10:00:00Z", "Fixes a denormal CPU spike on silence.", kMac}}},
      {"ember-drive",
       "Ember Drive",
       "Saturation from gentle warmth to glowing fuzz.",
       false,
       {{"1.5.0", "2024-11-03T10:00:00Z", "Oversampling up to 8x.", kAll},
        {"1.6.0", "2025-04-22T10:00:00Z", "Tone stack after the drive stage.", kAll},
        {"1.7.0", "2025-10-14T10:00:00Z", "Three new tube models.", kAll},
        {"2.0.0", "2026-06-30T10:00:00Z", "New interface.\nParallel mix and output limiter.", kAll}}},
      {"sub-bass",
       "Sub Bass",
       "Adds a clean sub octave under bass lines and kicks.",
       false,
       {{"1.0.0", "2025-06-01T10:00:00Z", "First release.", kAll},
        {"1.1.0", "2026-01-18T10:00:00Z", "Follows pitch slides without clicks.", kAll}}},
      {"air-lift",
       "Air Lift",
       "A silky high shelf that opens up the top of a mix.",
       false,
       {{"1.0.0", "2025-03-30T10:00:00Z", "First release.", kAll},
        {"1.0.1", "2025-06-12T10:00:00Z", "Fixes a click when bypassing.", kAll},
        {"1.1.0", "2026-03-03T10:00:00Z", "Harmonic exciter stage.", kAll}}},
      {"vocal-rider",
       "Vocal Rider",
       "Rides a vocal's level so it sits in the mix by itself.",
       false,
       {{"1.0.0", "2025-08-08T10:00:00Z", "First release.", kAll},
        {"1.2.0", "2026-07-21T10:00:00Z", "Breath detection.\nWrites its rides as host automation.", kAll}}},
      {"halo-meter",
       "Halo Meter",
       "Spectrum, loudness and phase at a glance.",
       false,
       {{"3.0.0", "2025-02-02T10:00:00Z", "LUFS short-term and integrated.", kAll},
        {"3.1.0", "2025-09-29T10:00:00Z", "Correlation meter.", kAll},
        {"3.2.0", "2026-08-16T10:00:00Z", "Resizable window.\nReference track overlay.", kMac}}},
      {"master-limit",
       "Master Limiter",
       "Transparent true-peak limiter for the end of the chain.",
       false,
       {{"1.0.0", "2025-04-04T10:00:00Z", "First release.", kAll},
        {"1.1.0", "2026-02-27T10:00:00Z", "Streaming loudness targets.", kAll}}},
      {"grain-cloud-beta",
       "Grain Cloud (Beta)",
       "Granular texture engine: freeze, smear and scatter any sound.",
       true,
       {{"0.8.0", "2026-05-05T10:00:00Z", "First public beta.", {"macos_arm64"}},
        {"0.9.0",
         "2026-09-09T10:00:00Z",
         "Freeze button.\nKnown issue: high CPU with 64 grains.",
         {"macos_arm64"}}}},
      {"legacy-gate",
       "Legacy Gate",
       "The classic noise gate, kept for older Intel Macs and Windows.",
       false,
       {{"1.0.0", "2023-10-10T10:00:00Z", "First release.", {"macos_x64", "windows_x64"}},
        {"1.0.4", "2024-06-06T10:00:00Z", "Last update: hysteresis control.", {"macos_x64", "windows_x64"}}}},
  };
}

std::string package_file_name(const std::string& slug, const std::string& version,
                              const std::string& platform) {
  // The result is unique in the releases table and becomes the last part of the download URL. It
  // must therefore also pass plain_file_name in the server, which takes ASCII letters, digits,
  // dots, hyphens and underscores, at most 200 characters.
  return slug + "-" + version + "-" + platform_tag(platform) + ".zip";
}

Status add_release_with_package(Database& db, const std::filesystem::path& data_dir, const Product& product,
                                const std::string& version, const std::string& platform,
                                const std::string& released_at, const std::optional<std::string>& notes) {
  // The name also fixes the payload size, so the same release gets the same size on each run. The
  // first hex character of its digest counts by its ASCII code modulo 16: '0' is 48 and gives 0,
  // so 160 KiB; 'a' is 97 and gives 1, so 168 KiB; '9' is 57 and gives 9, so 232 KiB, the largest.
  std::string file = package_file_name(product.slug, version, platform);
  // Payload sizes vary a little so no two packages look alike.
  size_t payload = (160 + (sha256_hex(file)[0] % 16) * 8) * 1024;
  auto built = build_package(packages_dir(data_dir) / file,
                             PackageSpec{product.bundle_name, product.slug, version, platform, payload});
  if (!built) return std::move(built).take_error();
  // The beta flag comes from the product, so a beta-only product has only beta releases.
  return add_release(db, Release{0, product.id, version, platform, released_at, notes, product.beta_only,
                                 file, built->sha256, built->size});
}

Status seed_tickets(Database& db, int64_t user_id, const std::string& email) {
  struct SeedReply {
    // True for a message by the ticket's owner, false for an answer from support.
    bool from_user;
    const char* body;
    const char* at;
  };
  struct SeedTicket {
    // Fixed ids, so the replies can name their ticket. SQLite gives an insert without an id the
    // largest one plus one, which is 1004 after these three.
    int64_t id;
    const char* category;
    const char* subject;
    const char* message;
    const char* status;
    const char* at;
    std::vector<SeedReply> replies;
  };
  std::vector<SeedTicket> tickets = {
      {1001,
       "bug",
       "Prism EQ crackles at 44.1 kHz",
       "When I automate band 3 in Prism EQ I hear crackles, only at 44.1 kHz.\nLogic Pro 11, M2 MacBook Air.",
       "open",
       "2026-11-28T09:12:00Z",
       {{true, "It also happens in Ableton Live 12, so it is not the host.", "2026-11-29T18:40:00Z"}}},
      {1002,
       "beta_feedback",
       "Grain Cloud: freeze button ideas",
       "Loving the beta. Could the freeze button latch on a MIDI note?",
       "waiting",
       "2026-10-02T14:00:00Z",
       {{false, "Thanks! MIDI-latched freeze is on the list for 0.10. Would you test an early build?",
         "2026-10-03T08:30:00Z"}}},
      {1003,
       "question",
       "Moving my licences to a new Mac",
       "I bought a new Mac. Do I need to deactivate the old one first?",
       "closed",
       "2026-06-14T11:00:00Z",
       {{false, "No need: sign in on the new Mac and install. The old one keeps working too.",
         "2026-06-14T15:20:00Z"},
        {true, "Perfect, all done. Thank you!", "2026-06-15T07:05:00Z"}}},
  };
  for (const auto& t : tickets) {
    // Sets the id and a creation time in the past directly. The app version and platform are the
    // same for each demo ticket and so stand in the SQL text.
    auto stmt = db.prepare(
        "INSERT INTO tickets (id, user_id, email, category, subject, message, status, app_version, platform, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, '0.4.3', 'macos-arm64', ?)");
    if (!stmt) return std::move(stmt).take_error();
    if (auto status = stmt->bind(1, t.id)
                          .bind(2, user_id)
                          .bind(3, email)
                          .bind(4, t.category)
                          .bind(5, t.subject)
                          .bind(6, t.message)
                          .bind(7, t.status)
                          .bind(8, t.at)
                          .run();
        !status)
      return status;
    for (const auto& reply : t.replies)
      if (auto status = add_reply(db, t.id, reply.from_user, reply.body, reply.at); !status) return status;
    // Repeats the status from the INSERT once the replies are in, so the ticket ends with the
    // listed status whatever add_reply does to it.
    if (auto status = set_ticket_status(db, t.id, t.status); !status) return status;
  }
  return {};
}

// Expects a database with the schema in place and no demo rows yet, and runs inside the
// transaction of prepare_data_dir. The first error ends it and is passed up, which undoes the rows
// added so far.
Status seed(Database& db, const ServiceSettings& settings) {
  auto user = create_user(db, settings.demo_email, "Demo User", settings.demo_password);
  if (!user) return std::move(user).take_error();
  int order = 0;
  std::vector<Product> seeded;
  const std::vector<SeedProduct> products = seed_products();
  for (const auto& seed_product : products) {
    std::string slug = seed_product.slug;
    std::string bundle = seed_product.name;
    // The bundle on disk goes without the beta mark: "Grain Cloud (Beta)" gives "Grain Cloud".
    // Other names stay whole.
    if (auto cut = bundle.find(" (Beta)"); cut != std::string::npos) bundle = bundle.substr(0, cut);
    Product product{0,      "prod-" + slug,        slug, seed_product.name, seed_product.description,
                    bundle, seed_product.beta_only};
    auto id = add_product(db, product, order++);
    if (!id) return std::move(id).take_error();
    // The id was 0 until the row existed. It must be set before the releases are added, because
    // they refer to it.
    product.id = *id;
    // One release per version and platform: Prism EQ has three versions on three platforms, which
    // makes nine rows and nine packages here, before its Linux builds.
    for (const auto& v : seed_product.versions)
      for (const char* platform : v.platforms)
        if (auto status = add_release_with_package(db, settings.data_dir, product, v.version, platform,
                                                   v.released_at, v.notes);
            !status)
          return status;
    // Added once per product and after the id is set. The Linux pass below pairs this list with
    // products by index, so skipping an entry here would attach releases to the wrong product.
    seeded.push_back(product);
  }
  // The Linux releases come after all others, so the macOS rows keep their order and ids.
  for (size_t i = 0; i < products.size(); ++i) {
    // The string_view makes this compare the characters; two plain char pointers would compare
    // addresses.
    if (std::string_view(products[i].slug) == kNoLinuxBuild) continue;
    for (const auto& v : products[i].versions)
      if (auto status = add_release_with_package(db, settings.data_dir, seeded[i], v.version, kLinux,
                                                 v.released_at, v.notes);
          !status)
        return status;
  }
  if (auto status = seed_tickets(db, *user, settings.demo_email); !status) return status;
  // Each data folder gets its own random key. Replacing it would make the download links already
  // handed out fail their signature check.
  if (auto status = set_meta(db, "url_signing_key", random_hex(32)); !status) return status;
  // Written last, as the mark that seeding is complete. prepare_data_dir looks for this key and
  // seeds again when it is absent.
  return set_meta(db, "seeded_at", iso_time(unix_now()));
}

}  // namespace

std::filesystem::path database_file(const std::filesystem::path& data_dir) {
  return data_dir / "service.sqlite3";
}

std::filesystem::path packages_dir(const std::filesystem::path& data_dir) { return data_dir / "packages"; }

// Each call opens a connection of its own and leaves the tables alone, so the folder must have
// been through prepare_data_dir before.
Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& data_dir) {
  return Database::open(database_file(data_dir));
}

Result<bool> prepare_data_dir(const ServiceSettings& settings) {
  std::error_code ec;
  // Returns false both for a folder that already exists and for a failure, so the error code is
  // tested and not the result.
  std::filesystem::create_directories(settings.data_dir, ec);
  if (ec) return fail("failed to create data folder " + settings.data_dir.string() + ": " + ec.message());
  auto db = open_database(settings.data_dir);
  if (!db) return std::move(db).take_error();
  // Runs for folders seeded long ago too, since this is where they get newer columns. It stays
  // outside the seed's transaction because it opens one itself.
  if (auto status = create_schema(**db); !status) return std::move(status).take_error();
  auto seeded = meta_value(**db, "seeded_at");
  if (!seeded) return std::move(seeded).take_error();
  if (*seeded) return false;
  // One transaction: an interrupted seed leaves no half catalogue and runs again next start.
  if (auto status = in_transaction(**db, [&] { return seed(**db, settings); }); !status)
    return std::move(status).take_error();
  return true;
}

bool valid_version_text(const std::string& version) {
  // Takes 1 to 32 characters, a digit first, then ASCII letters, digits, dots and hyphens, with no
  // two dots in a row. "2.0.0-rc1" passes; "v2.0", "1..2" and "1.0/2" do not. The ranges are
  // spelled out so that the locale has no say.
  if (version.empty() || version.size() > 32 || version[0] < '0' || version[0] > '9') return false;
  for (char c : version)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-'))
      return false;
  return version.find("..") == std::string::npos;
}

Status publish_version(const std::filesystem::path& data_dir, const std::string& slug,
                       const std::string& version, const std::optional<std::string>& notes) {
  if (!valid_version_text(version)) return fail("invalid version: " + version);
  auto db = open_database(data_dir);
  if (!db) return std::move(db).take_error();
  auto product = find_product_by_slug(**db, slug);
  if (!product) return std::move(product).take_error();
  if (!*product) return fail("unknown plug-in: " + slug);
  // The loop below takes the front of this list as the newest release.
  auto releases = releases_of(**db, (*product)->id, "");
  if (!releases) return std::move(releases).take_error();
  std::vector<std::string> platforms;
  for (const auto& release : *releases) {
    // A version that exists on one platform is refused for the whole product, before any package
    // is written.
    if (release.version == version) return fail("version " + version + " of " + slug + " already exists");
    // Gathers the platforms of the newest version only. Tape Echo as seeded has 1.4.0 on four
    // platforms, so a new version gets four packages; Halo Meter's next one gets two for macOS and
    // one for Linux, as its 3.2.0 has no Windows build.
    if (compare_versions(release.version, releases->front().version) == 0)
      platforms.push_back(release.platform);
  }
  // Reached for a product without releases. The loop did not run then, so front() was not called
  // on an empty list.
  if (platforms.empty()) platforms.push_back("macos_arm64");
  // Taken once, so the builds of one version carry the same release time.
  std::string now = iso_time(unix_now());
  // The rows for the platforms are added together or not at all, so a failed build does not leave
  // a version that only some platforms have.
  return in_transaction(**db, [&]() -> Status {
    for (const auto& platform : platforms)
      if (auto status = add_release_with_package(**db, data_dir, **product, version, platform, now, notes);
          !status)
        return status;
    return {};
  });
}

}  // namespace ka::service
