#include "commands/base/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ka {

Status check_private_folder(const std::filesystem::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return fail(std::system_category().message(errno));
  if (S_ISLNK(info.st_mode)) return fail(folder.string() + " is a symbolic link");
  if (!S_ISDIR(info.st_mode)) return fail(folder.string() + " is not a folder");
  if (info.st_uid != geteuid()) return fail(folder.string() + " belongs to another user");
  return {};
}

}  // namespace ka
