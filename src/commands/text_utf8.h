#pragma once
// UTF-8 checks and repairs for names that come from the file system or a child process.

#include <string>
#include <string_view>
#include <vector>

namespace ka {

bool is_valid_utf8(std::string_view text);

// The text with every invalid byte sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Code points of the text, invalid bytes becoming U+FFFD.
std::vector<char32_t> decode_utf8_lossy(std::string_view text);
std::string encode_utf8(const std::vector<char32_t>& code_points);

}  // namespace ka
