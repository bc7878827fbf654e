/*
 * Judges a folder by its lstat data and, when asked to create one, brings its mode to 0700. Both
 * entry points share one test of type and owner, so they refuse a bad folder with the same words;
 * the creating one goes on to the permission bits. Failures come back as a Status with a reason,
 * and an empty Status means the folder passed.
 */
#include "commands/base/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "commands/base/error_text.h"
#include "commands/base/utf8.h"

namespace ka {
namespace {

std::string shown(const std::filesystem::path& folder) { return utf8::make_valid(folder.string()); }

Status check_status(const std::filesystem::path& folder, const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return fail(shown(folder) + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail(shown(folder) + " is not a folder");
  if (info.st_uid != geteuid()) return fail(shown(folder) + " belongs to another user");
  return {};
}

}  // namespace

Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return fail(system_error_text(errno));
  return check_status(folder, info);
}

Status make_private_folder(const std::filesystem::path& folder) {
  // EEXIST is let through because the checks below decide whether what already stands there is
  // acceptable.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error_text(errno));
  struct stat named {};
  if (lstat(folder.c_str(), &named) != 0) return fail(system_error_text(errno));
  if (auto owned = check_status(folder, named); !owned) return owned;
  // The mask takes in the set-id and sticky bits as well, so 01700 does not pass as 0700 and is
  // narrowed further down. So is 0755, whereas 0775 is refused by the next test.
  if ((named.st_mode & 07777) == 0700) return {};
  if (named.st_mode & (S_IWGRP | S_IWOTH)) return fail(shown(folder) + " can be written by other users");
  // Narrowed through a handle of the very folder that was checked, never through a swapped name.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  struct stat held {};
  // Starts as success; each failing branch only stores its reason, so the descriptor is closed on
  // one shared path.
  Status narrowed;
  if (fstat(fd, &held) != 0)
    narrowed = fail(system_error_text(errno));
  else if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
    narrowed = fail(shown(folder) + " changed while it was checked");
  else if (fchmod(fd, 0700) != 0)
    narrowed = fail(system_error_text(errno));
  close(fd);
  return narrowed;
}

}  // namespace ka
