/*
 * Prepares libcurl handles with shared settings and runs a blocking GET on one. The body is
 * gathered in memory by a callback that also enforces the size limit, and the status is read once
 * the transfer has succeeded.
 */
#include "commands/base/http_get.h"

#include <mutex>

namespace ka {
namespace {

// call_once makes a second thread wait until the first has finished the global set-up, so no
// handle is created before it is done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Far more than any answer of these endpoints; a server that sends more is not one of them.
constexpr std::size_t max_body_bytes = 16u << 20;

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  // Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR, which http_get
  // turns into the size message. The limit is 16777216 bytes: a body of exactly that size passes,
  // and a chunk that would exceed it is refused whole.
  if (body->size() + size * count > max_body_bytes) return 0;
  body->append(data, size * count);
  return size * count;
}

}  // namespace

HttpHandle new_http_handle(const std::string& url, char* error_text) {
  init_curl_once();
  HttpHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return curl;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // libcurl keeps this pointer and writes to it during transfers, so the buffer must stay valid as
  // long as the handle is in use.
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  return curl;
}

Result<HttpResponse> http_get(const std::string& url, std::chrono::seconds timeout) {
  char error_text[CURL_ERROR_SIZE] = {0};
  HttpHandle curl = new_http_handle(url, error_text);
  if (!curl) return fail("failed to create HTTP client");

  HttpResponse response;
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
  // Limits the whole transfer, not just the connection; libcurl takes 0 as no limit. The cast
  // matters because the variadic call expects a long.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));

  CURLcode code = curl_easy_perform(curl.get());
  if (code == CURLE_WRITE_ERROR)
    return fail("response larger than " + std::to_string(max_body_bytes) + " bytes");
  // The buffer starts out empty and libcurl may leave it so; the generic text for the code then
  // stands in.
  if (code != CURLE_OK) return fail(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace ka
