/*
 * Replaces one directory entry with another, by an atomic exchange where the system offers it and
 * otherwise by two renames through a backup name. The exchange reports refusal through its error
 * code, and the swap then falls back to the slower route.
 */
#include "commands/base/path_exchange.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "commands/base/quiet_paths.h"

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

Status swap_into_place(const std::filesystem::path& staging, const std::filesystem::path& final_path,
                       const std::filesystem::path& backup, const SwapTexts& texts) {
  namespace fs = std::filesystem;
  const fs::path folder = final_path.parent_path();
  std::error_code error;
  if (exists_no_follow(final_path) && exchange_paths(staging, final_path, error)) {
    flush_folder(folder);
    // After the exchange the staging name holds the old entry. If this rename fails it is still
    // there, so the next line deletes whichever name has it; the new entry is already in place,
    // hence success.
    fs::rename(staging, backup, error);
    remove_quietly(error ? staging : backup);
    return {};
  }
  if (exists_no_follow(final_path)) {
    fs::rename(final_path, backup, error);
    if (error) {
      remove_quietly(staging);
      return fail(texts.move_aside + error.message());
    }
  }
  fs::rename(staging, final_path, error);
  if (error) {
    // A separate code keeps the first rename's reason for the message below.
    std::error_code ignored;
    if (exists_no_follow(backup)) fs::rename(backup, final_path, ignored);
    remove_quietly(staging);
    return fail(texts.rename_in + error.message());
  }
  flush_folder(folder);
  if (exists_no_follow(backup)) remove_quietly(backup);
  return {};
}

}  // namespace ka
