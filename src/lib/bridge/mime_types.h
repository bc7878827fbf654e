#pragma once
// Content types of the packaged page's files, by file extension.

#include <string_view>

namespace ka {

// "application/octet-stream" for extensions the page does not use.
std::string_view mime_type_for(std::string_view path);

}  // namespace ka
