/*
 * Decodes, encodes, checks, repairs and trims UTF-8, with decode as the one judge of what is
 * well-formed. The loops take decoded.length bytes off the text each round, which is at least one
 * even for ill-formed input, so they come to an end. decode reads the first byte without a length
 * check, hence its callers here make sure the text is not empty.
 */
#include "commands/base/utf8.h"

#include <cstdint>
#include <optional>

namespace ka::utf8 {

// Well-formed: no overlongs, no surrogates, at most U+10FFFF. Ill-formed: the lead byte and the
// continuation bytes that could still have begun a well-formed sequence.
Decoded decode(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length;
  char32_t value;
  std::uint8_t low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 are left out because they could only begin overlong forms; like stray continuation
  // bytes, they end in the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlongs
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlongs
    if (lead == 0xF4) high = 0x8F;  // at most U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool fits =
        i < text.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
    // Only the bytes that fitted are counted, so the one that broke the sequence is decoded
    // afresh: E2 82 41 gives length 2, and 41 is then read as "A".
    if (!fits) return {0xFFFD, i, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, length, true};
}

// Writes the lead byte with the highest bits, then six bits per byte: U+00E9 becomes C3 A9. The
// range is not checked, so c must already be a valid code point.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The sequence that ends text, when it is well-formed.
std::optional<Decoded> decode_last(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    auto decoded = decode(text.substr(text.size() - length));
    // The sequence has to reach the end of the text: in 41 80 the two-byte try decodes "A" with
    // length 1, which does not match, so nothing is returned.
    if (decoded.valid && decoded.length == length) return decoded;
  }
  return std::nullopt;
}

}  // namespace

bool is_valid(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode(text);
    if (!decoded.valid) return false;
    text.remove_prefix(decoded.length);
  }
  return true;
}

std::string make_valid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto decoded = decode(text);
    if (decoded.valid)
      out.append(text.substr(0, decoded.length));
    else
      out.append("\xEF\xBF\xBD");
    text.remove_prefix(decoded.length);
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    auto decoded = decode(text);
    if (!decoded.valid || !is_white_space(decoded.code_point)) break;
    text.remove_prefix(decoded.length);
  }
  while (true) {
    // Empty text yields no sequence, so this also ends the loop when everything was trimmed.
    auto decoded = decode_last(text);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    text.remove_suffix(decoded->length);
  }
  return text;
}

}  // namespace ka::utf8
