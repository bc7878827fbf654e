#include "commands/engine/plugin_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "commands/base/data_dirs.h"
#include "commands/base/error_text.h"
#include "commands/base/fd_io.h"
#include "commands/base/private_folder.h"
#include "commands/base/quiet_paths.h"
#include "commands/engine/bundle_install.h"
#include "commands/engine/slug_guard.h"
#include "commands/engine/verified_download.h"
#include "commands/engine/zip_extract.h"

namespace fs = std::filesystem;

namespace ka {
namespace {

bool is_one_path_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool has_zip_extension(const std::string& filename) {
  std::string extension = fs::path(filename).extension().string();
  if (extension.size() != 4) return false;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".zip";
}

// Created exclusively and never through a link: whatever stood at the name is gone first, so
// the bytes can only land in a file this call made.
Status write_new_file(const fs::path& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(system_error_text(errno));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_error_text(errno));
  if (int error = write_all(fd, bytes); error != 0) {
    ::close(fd);
    return fail(system_error_text(error));
  }
  if (::close(fd) != 0) return fail(system_error_text(errno));
  return {};
}

// The levels from the manager's folder in the temporary folder down to the slug's work folder.
std::vector<fs::path> work_folder_levels(const fs::path& root, const std::string& plugin_slug) {
  return {root, root / "downloads", root / "downloads" / plugin_slug};
}

// The work folder and every level above it up to the temporary folder are ours alone (0700),
// so nobody can plant a link at the package's name or swap the unpacked tree after the digest
// check. The temporary folder itself is created when TMPDIR names one that does not exist.
Result<fs::path> make_work_folder(const fs::path& root, const std::string& plugin_slug) {
  std::error_code error;
  fs::create_directories(root.parent_path(), error);
  if (error) return fail("failed to create cache directory: " + error.message());
  for (const fs::path& folder : work_folder_levels(root, plugin_slug)) {
    if (auto made = make_private_folder(folder); !made)
      return fail("failed to create cache directory: " + made.error());
  }
  return root / "downloads" / plugin_slug;
}

// A stopped or failed extraction of an earlier run leaves a partial tree: it goes before
// anything else happens, and a failed one now goes at once.
Status clear_extraction(const fs::path& extracted) {
  if (!exists_no_follow(extracted)) return {};
  std::error_code error;
  fs::remove_all(extracted, error);
  if (error) return fail("failed to clear previous extraction directory: " + error.message());
  return {};
}

// Before the download: an earlier tree goes, but only from a work folder that passes the
// checks; nothing is created, so a failed download leaves no folder behind.
Status clear_earlier_extraction(const fs::path& root, const std::string& plugin_slug) {
  for (const fs::path& folder : work_folder_levels(root, plugin_slug)) {
    if (!exists_no_follow(folder)) return {};
    if (auto made = make_private_folder(folder); !made)
      return fail("failed to create cache directory: " + made.error());
  }
  return clear_extraction(root / "downloads" / plugin_slug / "extracted");
}

// The tree is unpacked into a folder this call made, only the user can write.
Status make_fresh_folder(const fs::path& folder) {
  if (auto cleared = clear_extraction(folder); !cleared) return cleared;
  if (::mkdir(folder.c_str(), 0700) != 0)
    return fail("failed to create extraction directory: " + system_error_text(errno));
  return {};
}

// The package file is written on another thread while the same verified bytes are unpacked
// (both only read them; the file is never read back). A failed write wins, as the write comes
// first in the install's order; a failure of either leaves no extracted tree.
Status write_and_extract(const fs::path& package, std::string_view bytes, const fs::path& extracted) {
  Status written;
  std::optional<std::thread> writer;
  try {
    writer.emplace([&] { written = write_new_file(package, bytes); });
  } catch (const std::system_error&) {
    written = write_new_file(package, bytes);
  }
  Status unpacked = make_fresh_folder(extracted);
  if (unpacked && written) unpacked = extract_zip(bytes, extracted);
  if (writer) writer->join();
  if (written && unpacked) return {};
  remove_quietly(extracted);
  if (!written) return fail("failed to write downloaded file: " + written.error());
  return unpacked;
}

Result<Json> install_locked(const InstallRequest& request, const Channel& progress) {
  // A temporary folder that cannot be used is reported before anything is fetched.
  auto root = work_root();
  if (!root) return fail("failed to create cache directory: " + root.error());
  if (auto cleared = clear_earlier_extraction(*root, request.plugin_slug); !cleared)
    return std::move(cleared).take_error();

  auto body = download_verified(request.url, request.expected_sha256, progress);
  if (!body) return std::move(body).take_error();

  auto work_folder = make_work_folder(*root, request.plugin_slug);
  if (!work_folder) return std::move(work_folder).take_error();
  const fs::path& work = *work_folder;
  const fs::path extracted = work / "extracted";
  const fs::path package = work / request.filename;
  Json result = Json::object();
  result["mode"] = "downloaded";
  result["downloaded_path"] = package.string();
  result["installed_paths"] = Json::array();
  if (!has_zip_extension(request.filename)) {
    if (auto written = write_new_file(package, body->view()); !written)
      return fail("failed to write downloaded file: " + written.error());
    return result;
  }
  if (auto unpacked = write_and_extract(package, body->view(), extracted); !unpacked)
    return std::move(unpacked).take_error();
  *body = PackageBuffer{};  // freed before the copy

  auto installed = install_macos_plugins(extracted);
  if (!installed) return std::move(installed).take_error();
  if (!installed->empty()) result["mode"] = "installed";
  for (const auto& path : *installed) result["installed_paths"].push_back(path);
  return result;
}

}  // namespace

Result<Json> download_and_install_plugin(const InstallRequest& request, const Channel& progress) {
  if (!is_one_path_component(request.plugin_slug))
    return fail("invalid plugin slug: it must be one file name, not empty, \".\" or \"..\"");
  if (!is_one_path_component(request.filename))
    return fail("invalid package file name: it must be one file name, not empty, \".\" or \"..\"");
  auto lease = plugin_slug_guard().wait_for(request.plugin_slug);
  return install_locked(request, progress);
}

Result<Json> download_and_install_plugin_command(const CommandCall& call) {
  InstallRequest request{call.string_arg("url"), call.string_arg("expectedSha256"),
                         call.string_arg("filename"), call.string_arg("pluginSlug")};
  return download_and_install_plugin(request, call.progress);
}

Result<Json> uninstall_plugin_command(const CommandCall& call) {
  auto removed = uninstall_plugin(call.string_arg("pluginSlug"));
  if (!removed) return std::move(removed).take_error();
  return Json(*removed);
}

Result<Json> running_daws_command(const CommandCall&) { return Json(running_daws()); }

}  // namespace ka
