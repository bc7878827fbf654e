// Page origin and navigation rules.

#include <gtest/gtest.h>

#include "lib/bridge/navigation_policy.h"

namespace ka {
namespace {

// Tables of addresses exercise two decisions taken from the address text: whether it is the
// packaged page, and what becomes of a navigation, given also whether it wants a new window and
// whether a link started it.
TEST(NavigationPolicy, StaysOnThePackagedPage) {
  for (const char* uri : {"app://main", "app://main/index.html", "app://main/#/settings", "app://main?x=1"})
    EXPECT_TRUE(is_packaged_page(uri)) << uri;
  for (const char* uri : {"app://main.evil/index.html", "app://mainx/", "app://other/index.html",
                          "https://app://main/", "file:///index.html", "", "APP://main/"})
    EXPECT_FALSE(is_packaged_page(uri)) << uri;

  struct Case {
    const char* uri;
    bool new_window, link;
    NavigationVerdict verdict;
  };
  // In these cases an outside address leaves only when both flags are set; the packaged page,
  // allowed in place, is refused a second window.
  const Case cases[] = {
      {"app://main/index.html", false, false, NavigationVerdict::allow},
      {"about:blank", false, false, NavigationVerdict::allow},
      {"https://kestrune.example/", false, true, NavigationVerdict::refuse},
      {"file:///etc/passwd", false, false, NavigationVerdict::refuse},
      {"https://kestrune.example/", true, true, NavigationVerdict::open_outside},
      {"http://kestrune.example/", true, true, NavigationVerdict::open_outside},
      {"mailto:help@kestrune.example", true, true, NavigationVerdict::open_outside},
      {"tel:123", true, true, NavigationVerdict::open_outside},
      {"https://kestrune.example/", true, false, NavigationVerdict::refuse},  // window.open, not a link
      {"file:///etc/passwd", true, true, NavigationVerdict::refuse},
      {"javascript:alert(1)", true, true, NavigationVerdict::refuse},
      {"app://main/index.html", true, true, NavigationVerdict::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.link), c.verdict) << c.uri;
}

}  // namespace
}  // namespace ka
