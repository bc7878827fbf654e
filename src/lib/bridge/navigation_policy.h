#pragma once
// The view shows the packaged page and nothing else.

#include <string_view>

namespace ka {

inline constexpr std::string_view page_origin = "app://main";
inline constexpr std::string_view page_uri = "app://main/index.html";

// True for addresses on the packaged page's own origin (app://main followed by a path,
// query, fragment or nothing).
bool is_packaged_page(std::string_view uri);

enum class NavigationVerdict {
  allow,         // stays on the packaged page
  open_outside,  // a target="_blank" link to the web, mail or phone: hand it to shell-open
  refuse,
};

// new_window: the page asked for a new window (target="_blank" or window.open);
// link_click: the request came from a click on a link.
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool link_click);

}  // namespace ka
