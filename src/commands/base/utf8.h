#pragma once
// UTF-8 checks for text the core reads from files.

#include <string>
#include <string_view>

namespace ka::utf8 {

bool is_valid(std::string_view text);

// The text with every ill-formed byte replaced by U+FFFD, so it can travel inside JSON.
std::string make_valid(std::string_view text);

// The text without leading and trailing Unicode white space (spaces, tabs, line breaks, no-break
// spaces, ...). Trimming stops at the first byte that is not part of well-formed UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace ka::utf8
