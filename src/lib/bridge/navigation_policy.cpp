/*
 * Sorts each navigation request into staying in the view, opening outside or being refused. The
 * two kinds do not mix: a web address is refused in place, and the packaged page is refused as a
 * new window.
 */
#include "lib/bridge/navigation_policy.h"

#include <array>

namespace ka {

bool is_packaged_page(std::string_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  std::string_view rest = uri.substr(page_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool link_click) {
  if (!new_window) {
    // about:blank and srcdoc frames inherit the page's own origin.
    if (is_packaged_page(uri) || uri == "about:blank" || uri == "about:srcdoc")
      return NavigationVerdict::allow;
    return NavigationVerdict::refuse;
  }
  if (!link_click) return NavigationVerdict::refuse;
  constexpr std::array<std::string_view, 4> outside = {"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : outside) {
    if (uri.starts_with(prefix)) return NavigationVerdict::open_outside;
  }
  return NavigationVerdict::refuse;
}

}  // namespace ka
