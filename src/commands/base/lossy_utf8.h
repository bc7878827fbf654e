#pragma once
// Text for JSON and logs from bytes that may not be UTF-8 (paths, tool output).

#include <string>
#include <string_view>

namespace ka {

// Every byte sequence that is not valid UTF-8 becomes U+FFFD, one per maximal invalid part.
std::string lossy_utf8(std::string_view bytes);

}  // namespace ka
