#pragma once
// A plain GET for small JSON endpoints: the whole body in memory, the client's default settings.

#include <chrono>
#include <string>

#include "commands/base/result.h"

namespace ka {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Fails with the HTTP client's own error text when no response arrives (bad address,
// connection, TLS, time-out). Any status is a response.
Result<HttpResponse> http_get(const std::string& url, std::chrono::seconds timeout);

}  // namespace ka
