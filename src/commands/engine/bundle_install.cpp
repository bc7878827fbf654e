#include "commands/engine/bundle_install.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "commands/base/child_process.h"
#include "commands/base/data_dirs.h"
#include "commands/base/error_text.h"
#include "commands/base/parallel_run.h"
#include "commands/base/path_exchange.h"
#include "commands/base/quiet_paths.h"
#include "commands/base/utf8.h"
#include "commands/engine/bundle_lock.h"
#include "commands/shell/install_config.h"

namespace fs = std::filesystem;

namespace ka {
namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The reason of a failed copy, or nothing.
std::optional<std::string> copy_xattrs(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? std::nullopt : std::optional(system_error_text(errno));
  if (size == 0) return std::nullopt;
  std::string names(static_cast<size_t>(size), '\0');
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) return system_error_text(errno);
  names.resize(static_cast<size_t>(size));
  std::string value;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::char_traits<char>::length(name) + 1;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length < 0) return system_error_text(errno);
    value.resize(static_cast<size_t>(length));
    length = ::fgetxattr(from, name, value.data(), value.size());
    if (length < 0) return system_error_text(errno);
    if (::fsetxattr(to, name, value.data(), static_cast<size_t>(length), 0) != 0 && errno != ENOTSUP)
      return system_error_text(errno);
  }
  return std::nullopt;
}

// Content, permission bits and extended attributes; a link is followed. With `flush` the
// device starts writing the content now (flush_files waits for it).
std::optional<std::string> copy_file_with_attributes(const fs::path& from, const fs::path& to, bool flush) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return system_error_text(errno);
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return system_error_text(errno);
  if (S_ISDIR(info.st_mode)) return system_error_text(EISDIR);
  const mode_t mode = info.st_mode & 07777;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode | S_IWUSR));
  if (out.fd < 0) return system_error_text(errno);
  off_t remaining = info.st_size;
  while (remaining > 0) {
    ssize_t n = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, static_cast<size_t>(remaining), 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
      n = ::sendfile(out.fd, in.fd, nullptr, static_cast<size_t>(remaining));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_error_text(errno);
    if (n == 0) break;  // the file shrank while it was copied
    remaining -= n;
  }
  if (auto failed = copy_xattrs(in.fd, out.fd)) return failed;
  if (::fchmod(out.fd, mode) != 0) return system_error_text(errno);
  if (flush) (void)::sync_file_range(out.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  const int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) return system_error_text(errno);
  return std::nullopt;
}

struct CopyItem {
  fs::path from;
  fs::path to;
};

// The folder structure of the copy: creates every folder in listing order and lists the files
// to copy into `files`. Stops at the first failure, as a copy in order would.
Status copy_folders(const fs::path& source, const fs::path& destination, std::vector<CopyItem>& files,
                    std::vector<fs::path>& folders) {
  std::error_code error;
  if (!fs::exists(fs::status(destination, error))) {
    fs::create_directories(destination, error);
    if (error) return fail("failed to create target directory: " + error.message());
  }
  folders.push_back(destination);
  fs::directory_iterator it(source, error);
  if (error) return fail("failed to read source directory: " + error.message());
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail("failed to read directory entry: " + error.message());
    const fs::file_status type = it->symlink_status(error);
    if (error) return fail("failed to read entry file type: " + error.message());
    const fs::path target = destination / it->path().filename();
    if (fs::is_directory(type)) {
      if (auto copied = copy_folders(it->path(), target, files, folders); !copied) return copied;
    } else {
      files.push_back({it->path(), target});
    }
  }
  if (error) return fail("failed to read directory entry: " + error.message());
  return {};
}

// The files over a pool of threads; of several failures the first in listing order wins.
Status copy_files(const std::vector<CopyItem>& files, bool flush) {
  auto failed = first_failure(files.size(), threads_for(files.size()), [&](unsigned, size_t k) {
    return copy_file_with_attributes(files[k].from, files[k].to, flush);
  });
  if (!failed) return {};
  return fail("failed to copy file " + files[failed->first].from.string() + ": " + failed->second);
}

// Waits until every copied file is on the device. Writing started as each file was copied, so
// this mostly waits for the journal, once for many files: measured faster than a flush per
// file as it is copied, and than one flush of the whole file system (which would also write
// the package and the unpacked tree).
Status flush_files(const std::vector<CopyItem>& files) {
  auto failed = first_failure(files.size(), threads_for(files.size()), [&](unsigned, size_t k) {
    Fd file(::open(files[k].to.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0 || ::fdatasync(file.fd) != 0) return std::optional(system_error_text(errno));
    return std::optional<std::string>();
  });
  if (!failed) return {};
  return fail("failed to copy file " + files[failed->first].from.string() + ": " + failed->second);
}

Status copy_tree(const fs::path& source, const fs::path& destination, bool flush) {
  std::vector<CopyItem> files;
  std::vector<fs::path> folders;
  Status structure = copy_folders(source, destination, files, folders);
  if (auto copied = copy_files(files, flush); !copied) return copied;
  if (!structure) return structure;
  if (flush) {
    if (auto flushed = flush_files(files); !flushed) return flushed;
    for (const auto& folder : folders) flush_folder(folder);
  }
  return {};
}

// Unique to one install in this process and across processes.
std::string install_tag() {
  static std::atomic<unsigned> counter{0};
  return "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Hidden names an interrupted install left behind. Only called while the destination is
// locked, so none of them belongs to an install that still runs.
Status clear_leftovers(const fs::path& target_folder, const std::string& name) {
  std::error_code error;
  fs::directory_iterator it(target_folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!is_leftover_name(entry, name)) continue;
    fs::remove_all(it->path(), error);
    if (error) {
      const bool staging = entry.starts_with(staging_name(name));
      return fail(std::string(staging ? "failed clearing stale staging bundle: "
                                      : "failed clearing stale backup bundle: ") +
                  error.message());
    }
  }
  if (error) return fail("failed clearing stale staging bundle: " + error.message());
  return {};
}

using FolderId = std::pair<dev_t, ino_t>;

// `searching` holds the folders on the current path, so a link back up cannot loop forever.
Status find_bundles_in(const fs::path& folder, const std::string& suffix, std::vector<fs::path>& found,
                       std::set<FolderId>& searching) {
  std::error_code error;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return {};
  const FolderId id{info.st_dev, info.st_ino};
  if (!searching.insert(id).second) return {};

  fs::directory_iterator it(folder, error);
  if (error) return fail("failed to scan extraction tree: " + error.message());
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return fail("failed to parse extraction entry: " + error.message());
    const fs::path& path = it->path();
    std::error_code type_error;
    if (!it->is_directory(type_error)) continue;  // follows links; an unreadable entry is not a folder
    const std::string name = path.filename().string();
    if (utf8::is_valid(name)) {
      if (name.starts_with("__")) continue;
      if (name.ends_with(suffix)) {
        found.push_back(path);
        continue;
      }
    }
    if (auto inner = find_bundles_in(path, suffix, found, searching); !inner) return inner;
  }
  if (error) return fail("failed to parse extraction entry: " + error.message());
  searching.erase(id);
  return {};
}

}  // namespace

std::string staging_name(const std::string& bundle_name, const std::string& tag) {
  return "." + bundle_name + ".ka-install-tmp" + tag;
}
std::string backup_name(const std::string& bundle_name, const std::string& tag) {
  return "." + bundle_name + ".ka-install-old" + tag;
}

bool is_leftover_name(std::string_view entry, const std::string& bundle_name) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  for (const std::string& plain : {staging_name(bundle_name), backup_name(bundle_name)}) {
    if (!entry.starts_with(plain)) continue;
    std::string_view tag = entry.substr(plain.size());
    if (tag.empty()) return true;
    // "-PID-N"
    if (!tag.starts_with('-')) continue;
    tag.remove_prefix(1);
    const size_t dash = tag.find('-');
    if (dash != std::string_view::npos && digits(tag.substr(0, dash)) && digits(tag.substr(dash + 1)))
      return true;
  }
  return false;
}

Status find_plugin_bundles(const fs::path& folder, const std::string& suffix, std::vector<fs::path>& found) {
  std::set<FolderId> searching;
  return find_bundles_in(folder, suffix, found, searching);
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  return copy_tree(source, destination, false);
}

Result<std::string> install_bundle_atomic(const fs::path& bundle, const fs::path& target_folder) {
  const fs::path last = bundle.filename();
  if (last.empty() || last == "." || last == "..") return fail("invalid plugin bundle filename");
  const std::string name = utf8::make_valid(last.string());
  const fs::path final_path = target_folder / name;
  const std::string tag = install_tag();
  const fs::path staging = target_folder / staging_name(name, tag);
  const fs::path backup = target_folder / backup_name(name, tag);

  auto lock = lock_bundle_destination(final_path);
  if (!lock) return std::move(lock).take_error();
  if (auto cleared = clear_leftovers(target_folder, name); !cleared) return std::move(cleared).take_error();
  // Flushed before any rename can make it final: a power loss never leaves a final bundle
  // with empty files. A failed copy goes at once, so a full disk does not stay full.
  if (auto copied = copy_tree(bundle, staging, true); !copied) {
    remove_quietly(staging);
    return std::move(copied).take_error();
  }

  // Best effort: a missing tool or a failure leaves the attribute, never the install, broken.
  if (active_profile().quarantine)
    (void)run_tool_capturing("xattr", {"-dr", "com.apple.quarantine", staging.string()});

  // Over an existing bundle the new one comes in by one exchange, so a whole bundle always
  // stands under the final name.
  if (auto placed =
          swap_into_place(staging, final_path, backup,
                          {"failed moving existing bundle aside: ", "failed installing bundle into place: "});
      !placed)
    return std::move(placed).take_error();
  return final_path.string();
}

Result<std::vector<std::string>> install_macos_plugins(const fs::path& extracted) {
  auto home = home_dir();
  if (!home) return std::move(home).take_error();
  auto folders = install_folders_in_use();
  if (!folders) return std::move(folders).take_error();

  std::error_code error;
  fs::create_directories(folders->vst3, error);
  if (error) return fail("failed creating VST3 target directory: " + error.message());
  const bool audio_units = active_profile().default_au != nullptr;
  if (audio_units) {
    fs::create_directories(folders->au, error);
    if (error) return fail("failed creating AU target directory: " + error.message());
  }

  std::vector<fs::path> vst3, au;
  if (auto found = find_plugin_bundles(extracted, ".vst3", vst3); !found)
    return std::move(found).take_error();
  if (audio_units) {
    if (auto found = find_plugin_bundles(extracted, ".component", au); !found)
      return std::move(found).take_error();
  }

  std::vector<std::string> installed;
  for (const auto& [bundles, folder] : {std::pair{&vst3, &folders->vst3}, std::pair{&au, &folders->au}}) {
    for (const fs::path& bundle : *bundles) {
      auto placed = install_bundle_atomic(bundle, *folder);
      if (!placed) return std::move(placed).take_error();
      installed.push_back(std::move(*placed));
    }
  }
  return installed;
}

}  // namespace ka
