/*
 * Reads and writes products and their releases, and builds the JSON catalogue that lists the
 * newest release per platform. Rows become structs through two readers that depend on the column
 * order of the shared select lists. Release lists are sorted by version number in code after the
 * query, and the catalogue relies on that order to pick its entries. A lookup that matches nothing
 * gives an empty optional, while database failures come back as errors.
 */
#include "catalogue.h"

#include <algorithm>
#include <charconv>
#include <map>

namespace ka::service {
namespace {

// The order is a contract with read_product, which reads by position; a column added or moved here
// must change there too.
constexpr const char* kProductColumns = "id, product_id, slug, name, description, bundle_name, beta_only";
// Read by position in read_release. Column 5, the notes, is the one that may be absent and is read
// as an optional.
constexpr const char* kReleaseColumns =
    "id, product, version, platform, released_at, release_notes, beta, package_file, sha256, size";

Product read_product(const Statement& s) {
  return Product{s.number(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.number(6) != 0};
}

Release read_release(const Statement& s) {
  return Release{s.number(0),        s.number(1),      s.text(2), s.text(3), s.text(4),
                 s.optional_text(5), s.number(6) != 0, s.text(7), s.text(8), s.number(9)};
}

// Steps through all rows, then puts the highest version first. The sort is stable, so rows with
// equal versions keep the order the query gave them.
Result<std::vector<Release>> read_releases(Statement& stmt) {
  std::vector<Release> releases;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    releases.push_back(read_release(stmt));
  }
  // Done here because text order in SQL would put 1.9.0 above 1.10.0.
  std::stable_sort(releases.begin(), releases.end(), [](const Release& a, const Release& b) {
    return compare_versions(a.version, b.version) > 0;
  });
  return releases;
}

// The where text becomes part of the SQL, so it must be a column name fixed in the code, never
// input; the value is bound as a parameter.
Result<std::optional<Product>> one_product(Database& db, const std::string& where, const std::string& value) {
  auto stmt = db.prepare(std::string("SELECT ") + kProductColumns + " FROM products WHERE " + where + " = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, value);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<Product>();
  return std::optional<Product>(read_product(*stmt));
}

}  // namespace

int compare_versions(const std::string& a, const std::string& b) {
  auto field = [](const std::string& text, int index) -> unsigned long long {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
      start = text.find('.', start);
      if (start == std::string::npos) return 0;
      ++start;
    }
    size_t end = text.find('.', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    unsigned long long value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole field must be a number that fits. An empty field, a sign, a suffix or an overflow
    // makes it 0, so "1.2.0-beta" compares equal to "1.2.0".
    if (ec != std::errc() || ptr != part.data() + part.size()) return 0;
    return value;
  };
  for (int i = 0; i < 3; ++i) {
    auto x = field(a, i), y = field(b, i);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

// Turns every dash into an underscore, so "mac-arm64" becomes "mac_arm64". platform_tag goes the
// other way, but a name that mixes both signs does not survive the round trip: "a-b_c" comes back
// as "a-b-c".
std::string platform_key(std::string platform) {
  std::replace(platform.begin(), platform.end(), '-', '_');
  return platform;
}

std::string platform_tag(std::string key) {
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

Result<std::vector<Product>> list_products(Database& db) {
  // The id settles products that share a sort_order, so the list has the same order on each call.
  auto stmt = db.prepare(std::string("SELECT ") + kProductColumns + " FROM products ORDER BY sort_order, id");
  if (!stmt) return std::move(stmt).take_error();
  std::vector<Product> products;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    products.push_back(read_product(*stmt));
  }
  return products;
}

Result<std::optional<Product>> find_product(Database& db, const std::string& product_id) {
  return one_product(db, "product_id", product_id);
}

Result<std::optional<Product>> find_product_by_slug(Database& db, const std::string& slug) {
  return one_product(db, "slug", slug);
}

// The id inside the given product is not used; the database assigns one, and that is returned for
// linking releases to it.
Result<int64_t> add_product(Database& db, const Product& p, int sort_order) {
  auto stmt = db.prepare(
      "INSERT INTO products (product_id, slug, name, description, bundle_name, beta_only, sort_order) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  if (auto status = stmt->bind(1, p.product_id)
                        .bind(2, p.slug)
                        .bind(3, p.name)
                        .bind(4, p.description)
                        .bind(5, p.bundle_name)
                        .bind(6, int64_t{p.beta_only})
                        .bind(7, int64_t{sort_order})
                        .run();
      !status)
    return std::move(status).take_error();
  return db.last_insert_id();
}

// An empty platform means releases for all platforms. The same test guards the extra condition and
// its bind, so placeholders and values always match in number.
Result<std::vector<Release>> releases_of(Database& db, int64_t product, const std::string& platform) {
  std::string sql = std::string("SELECT ") + kReleaseColumns + " FROM releases WHERE product = ?";
  if (!platform.empty()) sql += " AND platform = ?";
  // Since the rows are sorted by version afterwards, this order only settles ties: the later date
  // first, then the platform name.
  auto stmt = db.prepare(sql + " ORDER BY released_at DESC, platform ASC");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, product);
  if (!platform.empty()) stmt->bind(2, platform);
  return read_releases(*stmt);
}

Result<std::optional<Release>> release_by_file(Database& db, const std::string& package_file) {
  auto stmt = db.prepare(std::string("SELECT ") + kReleaseColumns + " FROM releases WHERE package_file = ?");
  if (!stmt) return std::move(stmt).take_error();
  stmt->bind(1, package_file);
  auto row = stmt->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<Release>();
  return std::optional<Release>(read_release(*stmt));
}

// The id in the given release is ignored. Missing notes go through bind_optional so that they can
// be told from empty ones when read back.
Status add_release(Database& db, const Release& r) {
  auto stmt = db.prepare(
      "INSERT INTO releases (product, version, platform, released_at, release_notes, beta, package_file, "
      "sha256, "
      "size) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!stmt) return std::move(stmt).take_error();
  return stmt->bind(1, r.product)
      .bind(2, r.version)
      .bind(3, r.platform)
      .bind(4, r.released_at)
      .bind_optional(5, r.release_notes)
      .bind(6, int64_t{r.beta})
      .bind(7, r.package_file)
      .bind(8, r.sha256)
      .bind(9, r.size)
      .run();
}

// Runs one release query per product and fails as a whole if any of them fails. A product without
// releases is still listed, with an empty platforms object.
Result<Json> catalogue_json(Database& db) {
  auto products = list_products(db);
  if (!products) return std::move(products).take_error();
  Json plugins = Json::array();
  for (const auto& product : *products) {
    auto releases = releases_of(db, product.id, "");
    if (!releases) return std::move(releases).take_error();
    Json platforms = Json::object();
    for (const auto& release : *releases) {  // newest first: the first one per platform wins
      // With 2.0.0 and 1.9.0 for one platform and 1.9.0 for another, the first keeps 2.0.0, its
      // older entry is skipped here, and the second gets 1.9.0.
      if (platforms.contains(release.platform)) continue;
      Json entry{
          {"version", release.version}, {"betaOnly", release.beta}, {"releasedAt", release.released_at}};
      // Without notes the key is left out altogether rather than sent as null.
      if (release.release_notes) entry["releaseNotes"] = *release.release_notes;
      platforms[release.platform] = entry;
    }
    plugins.push_back(Json{{"productId", product.product_id},
                           {"slug", product.slug},
                           {"name", product.name},
                           {"description", product.description},
                           {"betaOnly", product.beta_only},
                           {"platforms", platforms}});
  }
  return Json{{"plugins", plugins}};
}

}  // namespace ka::service
