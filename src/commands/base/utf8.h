#pragma once
// UTF-8: one decoder for checking, repairing and trimming text the core reads from files, paths
// and tools.

#include <string>
#include <string_view>

namespace ka::utf8 {

struct Decoded {
  char32_t code_point;  // U+FFFD when ill-formed
  std::size_t length;   // of the sequence, or of the maximal ill-formed subpart
  bool valid;
};

// The sequence at the start of text (not empty): a well-formed one, or else the maximal
// ill-formed subpart, at least one byte, counted as Unicode, Python's and ICU's decoders do.
Decoded decode(std::string_view text);

// Appends the code point's UTF-8 bytes.
void append(std::string& out, char32_t code_point);

bool is_valid(std::string_view text);

// The text with each maximal ill-formed subpart replaced by one U+FFFD (FF FE gives two, a
// truncated E2 82 one), so it can travel inside JSON and logs.
std::string make_valid(std::string_view text);

// The text without leading and trailing Unicode white space (spaces, tabs, line breaks, no-break
// spaces, ...). Trimming stops at the first byte that is not part of well-formed UTF-8.
std::string_view trim_whitespace(std::string_view text);

}  // namespace ka::utf8
