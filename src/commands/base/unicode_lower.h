#pragma once
// Unicode lower-casing for names compared without regard to case.

#include <string>
#include <string_view>

namespace ka {

// Each code point lower-cased as the C.UTF-8 locale maps it, and U+0130 to "i" + U+0307 as
// full lower-casing does; ill-formed bytes become U+FFFD first.
std::string lower_unicode(std::string_view text);

}  // namespace ka
