#include "commands/base/unicode_lower.h"

#include <clocale>
#include <cwctype>

#include "commands/base/utf8.h"

namespace ka {

std::string lower_unicode(std::string_view text) {
  static const locale_t c_utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  for (std::string_view rest = text; !rest.empty();) {
    const utf8::Decoded decoded = utf8::decode(rest);  // ill-formed bytes come out as U+FFFD
    rest.remove_prefix(decoded.length);
    char32_t c = decoded.code_point;
    if (c >= 'A' && c <= 'Z') {
      c = c - 'A' + 'a';
    } else if (c == 0x130) {
      // The one unconditional mapping to two code points: dotted capital I to "i" + combining dot.
      out += "i\xcc\x87";
      continue;
    } else if (c >= 0x80 && c_utf8 != static_cast<locale_t>(0)) {
      const auto lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), c_utf8));
      if (lower <= 0x10FFFF && (lower < 0xD800 || lower > 0xDFFF)) c = lower;
    }
    utf8::append(out, c);
  }
  return out;
}

}  // namespace ka
