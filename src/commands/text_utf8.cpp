/*
 * Decodes and encodes UTF-8 one code point at a time. decode_one is the single judge of validity:
 * is_valid_utf8 stops at its first 0, while decode_utf8_lossy turns that 0 into U+FFFD and moves
 * on. utf8_lossy checks first and rebuilds just the text that fails, so valid text comes back byte
 * for byte.
 */
#include "text_utf8.h"

namespace ka {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at text[at]; returns its length in bytes, or 0 when the bytes there
// are not a valid (shortest-form, non-surrogate) sequence.
size_t decode_one(std::string_view text, size_t at, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  char32_t value;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    // 0x80 to 0xBF are continuation bytes and cannot lead, 0xC0 and 0xC1 could start only overlong
    // forms, and 0xF5 upwards would pass U+10FFFF.
    return 0;
  }
  // Tested before the loop so that byte() stays inside the view when the text ends in the middle
  // of a sequence.
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 would give 0, and ED A0 80 the surrogate
  // 0xD800.
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  out = value;
  return length;
}

// Expects a code point of the kind decode_one yields; the value itself is not checked here.
void append_utf8(std::string& out, char32_t c) {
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

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t c;
    const size_t length = decode_one(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::vector<char32_t> decode_utf8_lossy(std::string_view text) {
  std::vector<char32_t> points;
  // A code point takes at least one byte, so this is the upper bound and the vector does not grow
  // again.
  points.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c;
    const size_t length = decode_one(text, at, c);
    points.push_back(length == 0 ? replacement : c);
    // Skipping a single byte gives a valid character right after a broken one its chance: F0 9F 41
    // becomes U+FFFD, U+FFFD, "A".
    at += length == 0 ? 1 : length;
  }
  return points;
}

std::string encode_utf8(const std::vector<char32_t>& code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::string utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  return encode_utf8(decode_utf8_lossy(text));
}

}  // namespace ka
