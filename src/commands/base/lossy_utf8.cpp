/*
 * Copies valid UTF-8 sequences unchanged and puts one replacement character for each run of bytes
 * that fit none. The conversion walks the input once, asking the validator at each position how
 * far it may advance.
 */
#include "commands/base/lossy_utf8.h"

namespace ka {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when none starts there.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out: they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  bool in_invalid = false;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = valid_sequence_length(bytes, i);
    if (length == 0) {
      if (!in_invalid) text += replacement;
      in_invalid = true;
      // Only one byte is skipped, so in E2 41 the "A" survives after the replacement.
      ++i;
      continue;
    }
    in_invalid = false;
    text.append(bytes.substr(i, length));
    i += length;
  }
  return text;
}

}  // namespace ka
