#include "commands/base/path_exchange.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace ka {

bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error) {
#if defined(__APPLE__)
  int result = ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
#elif defined(RENAME_EXCHANGE)
  int result = ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#else
  int result = -1;
  errno = ENOSYS;
#endif
  if (result == 0) {
    error.clear();
    return true;
  }
  error = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace ka
