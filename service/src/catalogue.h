#pragma once
// Products and their releases: one row per product, version and platform, each with its
// package file and that file's SHA-256 digest.

#include <optional>
#include <string>
#include <vector>

#include "commands/base/json.h"
#include "commands/base/result.h"
#include "sqlite_db.h"

namespace ka::service {

struct Product {
  int64_t id = 0;
  std::string product_id;
  std::string slug;
  std::string name;
  std::string description;
  std::string bundle_name;
  bool beta_only = false;
};

struct Release {
  int64_t id = 0;
  int64_t product = 0;
  std::string version;
  std::string platform;  // platform key: macos_arm64
  std::string released_at;
  std::optional<std::string> release_notes;
  bool beta = false;
  std::string package_file;
  std::string sha256;
  int64_t size = 0;
};

// Compares the first three dot-separated numeric fields; a field that is not a number counts as 0.
int compare_versions(const std::string& a, const std::string& b);

// "macos-arm64" and "macos_arm64" both give "macos_arm64".
std::string platform_key(std::string platform);
std::string platform_tag(std::string key);

Result<std::vector<Product>> list_products(Database& db);
Result<std::optional<Product>> find_product(Database& db, const std::string& product_id);
Result<std::optional<Product>> find_product_by_slug(Database& db, const std::string& slug);
Result<int64_t> add_product(Database& db, const Product& product, int sort_order);

// Releases of a product, newest version first; an empty platform means every platform.
Result<std::vector<Release>> releases_of(Database& db, int64_t product, const std::string& platform);
Result<std::optional<Release>> release_by_file(Database& db, const std::string& package_file);
Status add_release(Database& db, const Release& release);

// The catalogue reply: every product with its newest release per platform.
Result<Json> catalogue_json(Database& db);

}  // namespace ka::service
