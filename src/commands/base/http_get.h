#pragma once
// The HTTP client set-up every request of the core starts from, and a plain GET for small JSON
// endpoints (the whole body in memory).

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "commands/base/result.h"

namespace ka {

using HttpHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A handle for `url` with the core's settings: libcurl set up once per process, no signals
// (worker threads must not get SIGALRM from name look-ups), http and https only, also after a
// redirect (no file://, ftp:// or other schemes), the client's own error text into `error_text`
// (CURL_ERROR_SIZE bytes). Null when libcurl cannot make one.
HttpHandle new_http_handle(const std::string& url, char* error_text);

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails with the HTTP client's own error text when no response arrives (bad address,
// connection, TLS, time-out). Any status is a response.
Result<HttpResponse> http_get(const std::string& url, std::chrono::seconds timeout);

}  // namespace ka
