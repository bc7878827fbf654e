#pragma once
// The data folder: its database, its packages, and the demo content of a first start.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands/base/result.h"
#include "service_settings.h"
#include "sqlite_db.h"

namespace ka::service {

std::filesystem::path database_file(const std::filesystem::path& data_dir);
std::filesystem::path packages_dir(const std::filesystem::path& data_dir);

// Opens the database, creating and seeding it when the folder has none yet. Reports whether it seeded.
Result<bool> prepare_data_dir(const ServiceSettings& settings);

Result<std::unique_ptr<Database>> open_database(const std::filesystem::path& data_dir);

// A new version of a product for every platform its newest version has, packages included.
Status publish_version(const std::filesystem::path& data_dir, const std::string& slug,
                       const std::string& version, const std::optional<std::string>& notes);

// Version texts end up in file names, so only plain ones are taken.
bool valid_version_text(const std::string& version);

}  // namespace ka::service
