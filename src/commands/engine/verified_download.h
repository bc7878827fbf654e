#pragma once
// Fetches a package into memory, reporting progress per chunk, and checks its SHA-256 digest
// before anyone can write it anywhere.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/base/result.h"
#include "commands/dispatch/command.h"
#include "commands/engine/package_buffer.h"

namespace ka {

// The four failure texts a caller chooses. The first three are prefixes: the client's error
// text (or the status code and reason phrase) follows them. The digest text stands alone.
struct DownloadTexts {
  std::string request;
  std::string status;
  std::string chunk;
  std::string digest;
};

// The plug-in install's texts.
const DownloadTexts& plugin_download_texts();

// Half of the machine's physical memory, never above 16 GiB: the body is held in memory whole.
std::uint64_t memory_body_limit();

struct DownloadLimits {
  long connect_timeout_seconds = 30;
  long stall_seconds = 60;  // a body delivering nothing for this long fails
  long max_redirects = 10;
  std::uint64_t max_body_bytes = memory_body_limit();
};

struct DownloadOptions {
  DownloadTexts texts = plugin_download_texts();
  // When set, an empty expected digest returns the body unchecked (manual update download only).
  bool empty_digest_skips_check = false;
  DownloadLimits limits;
};

// The digest is taken while the body arrives; the body is returned only when it matches.
Result<PackageBuffer> download_verified(const std::string& url, const std::string& expected_sha256,
                                        const Channel& progress, const DownloadOptions& options);

// With the plug-in install's texts and the digest step always run.
Result<PackageBuffer> download_verified(const std::string& url, const std::string& expected_sha256,
                                        const Channel& progress);

// 64 lower-case hexadecimal digits.
std::string hex_sha256(std::string_view bytes);

// The last path segment before any "?", or "KestruneAudioManager-update" when that is empty.
std::string filename_from_url(const std::string& url);

// The progress message for one chunk (keys percent, received_bytes, total_bytes).
Json progress_message(std::uint64_t received, const std::uint64_t* total);

}  // namespace ka
