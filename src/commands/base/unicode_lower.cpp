#include "commands/base/unicode_lower.h"

#include <clocale>
#include <cwctype>

#include "commands/base/lossy_utf8.h"

namespace ka {
namespace {

// Decodes the well-formed sequence at text[at] and returns its length.
size_t decode_valid(std::string_view text, size_t at, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(at + i) & 0x3F);
  out = value;
  return length;
}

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

std::string lower_unicode(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const std::string valid = lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t at = 0; at < valid.size();) {
    char32_t c;
    at += decode_valid(valid, at, c);
    if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    } else if (c == 0x130) {
      // The one unconditional mapping to two code points: dotted capital I to "i" + combining dot.
      out += "i\xcc\x87";
      continue;
    } else if (c >= 0x80 && utf8 != static_cast<locale_t>(0)) {
      const auto lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8));
      if (lower <= 0x10FFFF && (lower < 0xD800 || lower > 0xDFFF)) c = lower;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace ka
