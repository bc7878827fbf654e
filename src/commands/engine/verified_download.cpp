/*
 * Fetches a body over HTTP into a PackageBuffer and hashes it while it arrives, so it need not be
 * read again for the digest check. One Transfer is shared by the curl callbacks, which run inside
 * curl_easy_perform: on_header follows the status, on_body limits, stores, hashes and reports, and
 * on_tick ends a stalled transfer. A callback that stops the transfer first puts its reason in
 * failure. download_verified then looks at that reason, curl's own error, the status and the
 * digest, in this order.
 */
#include "commands/engine/verified_download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <optional>

#include "commands/base/http_get.h"

namespace ka {
namespace {

constexpr long receive_buffer_bytes = 1024 * 1024;

// curl hands the body over in pieces of at most 16 KiB whatever its buffer size, which would
// make 32,768 progress messages for a 512 MiB package. A chunk here is what arrived since the
// last message, closed at 1 MiB, after 100 ms (so a slow body still moves the bar) or at the
// end of the body: a few hundred messages per 512 MiB.
constexpr std::uint64_t chunk_bytes = 1024 * 1024;
constexpr auto chunk_time = std::chrono::milliseconds(100);

// Owns the hash context. If it cannot be allocated or initialised the pointer is null, which
// on_body and finish_digest check for; freeing null does nothing.
struct DigestContext {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  DigestContext() {
    if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(context);
      context = nullptr;
    }
  }
  // A copy would free the same context twice.
  DigestContext(const DigestContext&) = delete;
  DigestContext& operator=(const DigestContext&) = delete;
  ~DigestContext() { EVP_MD_CTX_free(context); }
};

std::string hex_of(const unsigned char* digest, unsigned int length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xaf becomes "af".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0f];
  }
  return hex;
}

// Empty when the digest could not be computed (never equal to an expected digest).
std::string finish_digest(DigestContext& digest) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
  unsigned int length = 0;
  if (digest.context == nullptr || EVP_DigestFinal_ex(digest.context, bytes.data(), &length) != 1) return "";
  return hex_of(bytes.data(), length);
}

// Lets an expected digest written in capitals match the lower-case output of hex_of.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The statuses on_header treats as a step on the way; 300 and 304 are not among them and count as
// final.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps references to the caller's channel and options, and curl holds its address as user data,
// so it must stay in place until the transfer ends.
struct Transfer {
  Transfer(CURL* c, const Channel& p, const DownloadOptions& o) : curl(c), progress(p), options(o) {}
  CURL* curl;
  const Channel& progress;
  const DownloadOptions& options;
  PackageBuffer body;
  DigestContext digest;  // taken while the body arrives
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  bool body_started = false;
  bool headers_done = false;  // the final response's header block has ended
  long status = 0;
  std::string status_line;  // "404 Not Found", as the server sent it
  std::optional<std::string> failure;
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  std::uint64_t reported = 0;  // received bytes in the last progress message
  std::chrono::steady_clock::time_point last_report = std::chrono::steady_clock::now();
};

std::string trim_line_end(std::string_view line) {
  // The space matters too: an HTTP/2 status line has no reason text and arrives as "HTTP/2 200
  // \r\n", which must give "200".
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.remove_suffix(1);
  return std::string(line);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_activity = std::chrono::steady_clock::now();
  std::string_view line(data, size * count);
  // Each response in a redirect chain begins with such a line, so status and headers_done start
  // afresh here.
  if (line.starts_with("HTTP/")) {
    auto space = line.find(' ');
    t.status_line = space == std::string_view::npos ? "" : trim_line_end(line.substr(space + 1));
    // atol stops at the first character that is not a digit: "404 Not Found" gives 404, and an
    // empty text gives 0.
    t.status = std::atol(t.status_line.c_str());
    t.headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    // A followed redirect is replaced by the next response's headers.
    if (!is_redirect(t.status) && t.status >= 200) t.headers_done = true;
  }
  return size * count;
}

std::string status_text(const Transfer& t) {
  long code = t.status;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  std::string shown = t.status_line.empty() ? std::to_string(code) : t.status_line;
  return t.options.texts.status + shown;
}

bool success_status(long code) { return code >= 200 && code <= 299; }

// First body bytes: the status is final now, and the announced length is known.
bool start_body(Transfer& t) {
  // Set before the checks, so they run once, on the first piece.
  t.body_started = true;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (!success_status(code)) {
    t.failure = status_text(t);
    return false;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // The length is negative when the server announced none; total then stays empty and append grows
  // the buffer as needed.
  if (length < 0) return true;
  const auto announced = static_cast<std::uint64_t>(length);
  if (announced > t.options.limits.max_body_bytes) {
    t.failure = t.options.texts.request + "announced length of " + std::to_string(announced) +
                " bytes is above the limit of " + std::to_string(t.options.limits.max_body_bytes) + " bytes";
    return false;
  }
  t.total = announced;
  // Reserving the full length now makes a lack of address space show before the body is stored,
  // and spares later remaps.
  if (!t.body.reserve(static_cast<size_t>(announced))) {
    t.failure = "not enough memory to hold a download of " + std::to_string(announced) + " bytes";
    return false;
  }
  return true;
}

void send_progress(Transfer& t) {
  // Noted before the send, so a channel that throws is not tried again for every piece.
  t.reported = t.received;
  t.last_report = std::chrono::steady_clock::now();
  try {
    // The 0 is just a value to point at; an unknown length is passed on as a null pointer.
    const std::uint64_t total = t.total.value_or(0);
    t.progress(progress_message(t.received, t.total ? &total : nullptr));
  } catch (...) {
    // The page may have gone; the download goes on.
  }
}

// Uses last_activity as the present time, since on_body has just set it. A body of 40 announced
// bytes is complete with its last byte, without waiting for 1 MiB or 100 ms.
bool chunk_complete(const Transfer& t) {
  return (t.total && t.received >= *t.total) || t.received - t.reported >= chunk_bytes ||
         t.last_activity - t.last_report >= chunk_time;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_activity = std::chrono::steady_clock::now();
  // Returning 0 for a piece that has bytes makes curl abort with a write error; the text in
  // failure is what the caller gets.
  if (!t.body_started && !start_body(t)) return 0;
  // Tested for each piece, because the length may not have been announced, and before the append,
  // so the buffer never holds more than the limit. A body of exactly the limit passes.
  if (t.received + n > t.options.limits.max_body_bytes) {
    t.failure = t.options.texts.request + "body is above the limit of " +
                std::to_string(t.options.limits.max_body_bytes) + " bytes";
    return 0;
  }
  if (!t.body.append(data, n)) {
    t.failure = "not enough memory to hold a download of " + std::to_string(t.received + n) + " bytes";
    return 0;
  }
  if (t.digest.context != nullptr) EVP_DigestUpdate(t.digest.context, data, n);
  // Must come before chunk_complete, which compares this count with the total and with the last
  // report.
  t.received += n;
  if (chunk_complete(t)) send_progress(t);
  return n;
}

// Called by curl about once a second even while nothing arrives.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto idle = std::chrono::steady_clock::now() - t.last_activity;
  // Header lines and body pieces both restart the idle time. It first runs from the creation of
  // the Transfer, so connecting counts as well.
  if (idle < std::chrono::seconds(t.options.limits.stall_seconds)) return 0;
  const std::string seconds = std::to_string(t.options.limits.stall_seconds);
  // Once the final headers or a body have come the fault lies in reading; before that the server
  // has not answered.
  if (t.body_started || t.headers_done)
    t.failure = t.options.texts.chunk + "no data received for " + seconds + " seconds";
  else
    t.failure = t.options.texts.request + "no response within " + seconds + " seconds";
  // Any value but 0 makes curl abort the transfer.
  return 1;
}

}  // namespace

// The first three texts end in a space because a reason or status is appended; the last is used as
// it stands.
const DownloadTexts& plugin_download_texts() {
  static const DownloadTexts texts{
      "download request failed: ",
      "download request returned status ",
      "failed to read download chunk: ",
      "file integrity check failed (SHA-256 mismatch)",
  };
  return texts;
}

// A null total means the length is unknown and gives null for both percent and total_bytes. A
// total of 0 is handled apart to avoid dividing by zero. Otherwise 1 of 4 bytes gives 25.0, held
// to at most 100.
Json progress_message(std::uint64_t received, const std::uint64_t* total) {
  Json message = Json::object();
  if (total == nullptr) {
    message["percent"] = nullptr;
  } else if (*total == 0) {
    message["percent"] = 0.0;
  } else {
    message["percent"] = std::min(static_cast<double>(received) / static_cast<double>(*total) * 100.0, 100.0);
  }
  message["received_bytes"] = received;
  if (total == nullptr)
    message["total_bytes"] = nullptr;
  else
    message["total_bytes"] = *total;
  return message;
}

std::uint64_t memory_body_limit() {
  constexpr std::uint64_t cap = std::uint64_t{16} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // sysconf reports failure as -1, which would turn into a huge number in the unsigned product
  // below.
  if (pages <= 0 || page_size <= 0) return cap;
  // Half of the physical memory, at most 16 GiB: a machine with 8 GiB gets 4 GiB, one with 64 GiB
  // gets 16 GiB.
  return std::min(cap, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2);
}

Result<PackageBuffer> download_verified(const std::string& url, const std::string& expected_sha256,
                                        const Channel& progress) {
  return download_verified(url, expected_sha256, progress, DownloadOptions{});
}

Result<PackageBuffer> download_verified(const std::string& url, const std::string& expected_sha256,
                                        const Channel& progress, const DownloadOptions& options) {
  // Declared before the handle, so it outlives the handle that was given its address.
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  HttpHandle easy = new_http_handle(url, error_buffer.data());
  if (!easy) return fail(options.texts.request + "could not set up the HTTP client");

  Transfer t{easy.get(), progress, options};
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.limits.max_redirects);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.limits.connect_timeout_seconds);
  // curl leaves progress calls off by default; without this on_tick would not run and a stalled
  // transfer would not be noticed.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // Covers a last piece that closed no chunk, such as a short body of unknown length; skipped when
  // on_body has already reported every byte.
  if (t.received > t.reported) send_progress(t);  // the chunk the body ended with
  // Comes before curl's code, which would merely say that a callback stopped the transfer.
  if (t.failure) return fail(*t.failure);
  if (code != CURLE_OK) {
    std::string reason =
        error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(code);
    reason = trim_line_end(reason);
    // Nothing of a final response has arrived, so the request itself failed. Later on, a bad
    // status is reported ahead of the broken read.
    if (!t.body_started && !t.headers_done) return fail(options.texts.request + reason);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (!success_status(status)) return fail(status_text(t));
    return fail(options.texts.chunk + reason);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // start_body checks the status only when body bytes arrive, so an error response without a body
  // is caught here.
  if (!success_status(status)) return fail(status_text(t));

  // Needs both the option and an empty digest; a digest that is given is checked whatever the
  // option says.
  if (options.empty_digest_skips_check && expected_sha256.empty()) return std::move(t.body);
  // On a mismatch the buffer is unmapped with the Transfer, and the caller gets no bytes.
  if (finish_digest(t.digest) != lower_ascii(expected_sha256)) return fail(options.texts.digest);
  return std::move(t.body);
}

std::string hex_sha256(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex_of(digest.data(), length);
}

std::string filename_from_url(const std::string& url) {
  // The query goes first, since it may contain slashes: "a/b.zip?v=1/2" gives "b.zip". Without a
  // "?" the whole text is kept.
  const std::string before_query = url.substr(0, url.find('?'));
  const auto slash = before_query.rfind('/');
  std::string name = slash == std::string::npos ? before_query : before_query.substr(slash + 1);
  // A path that ends in a slash leaves an empty name, so a fixed one is used.
  return name.empty() ? "KestruneAudioManager-update" : name;
}

}  // namespace ka
