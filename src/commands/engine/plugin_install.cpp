#include "commands/engine/plugin_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/base/data_dirs.h"
#include "commands/engine/bundle_install.h"
#include "commands/engine/slug_guard.h"
#include "commands/engine/verified_download.h"
#include "commands/engine/zip_extract.h"

namespace fs = std::filesystem;

namespace ka {
namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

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

Status write_whole_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(system_text(errno));
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(system_text(error));
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(system_text(errno));
  return {};
}

// A stopped or failed extraction of an earlier run leaves a partial tree: it goes before
// anything else happens, and a failed one now goes at once.
Status clear_extraction(const fs::path& extracted) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(extracted, error))) return {};
  fs::remove_all(extracted, error);
  if (error) return fail("failed to clear previous extraction directory: " + error.message());
  return {};
}

Result<Json> install_locked(const InstallRequest& request, const Channel& progress) {
  const fs::path work = plugin_work_folder(request.plugin_slug);
  const fs::path extracted = work / "extracted";
  if (auto cleared = clear_extraction(extracted); !cleared) return std::move(cleared).take_error();

  auto body = download_verified(request.url, request.expected_sha256, progress);
  if (!body) return std::move(body).take_error();

  std::error_code error;
  fs::create_directories(work, error);
  if (error) return fail("failed to create cache directory: " + error.message());
  const fs::path package = work / request.filename;
  if (auto written = write_whole_file(package, body->view()); !written)
    return fail("failed to write downloaded file: " + written.error());
  Json result = Json::object();
  result["mode"] = "downloaded";
  result["downloaded_path"] = package.string();
  result["installed_paths"] = Json::array();
  if (!has_zip_extension(request.filename)) return result;

  // Unpacked from the verified bytes still in memory: the file just written is not read back.
  if (auto cleared = clear_extraction(extracted); !cleared) return std::move(cleared).take_error();
  if (auto unpacked = extract_zip(body->view(), extracted); !unpacked) {
    std::error_code ignored;
    fs::remove_all(extracted, ignored);
    return std::move(unpacked).take_error();
  }
  *body = PackageBuffer{};  // freed before the copy

  auto installed = install_macos_plugins(extracted);
  if (!installed) return std::move(installed).take_error();
  if (!installed->empty()) result["mode"] = "installed";
  for (const auto& path : *installed) result["installed_paths"].push_back(path);
  return result;
}

}  // namespace

fs::path plugin_work_folder(const std::string& plugin_slug) {
  return work_root() / "downloads" / plugin_slug;
}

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
