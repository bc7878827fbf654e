#pragma once
// Only the main frame of the packaged page may call the core. The message handler lives in a
// script world of its own, where no page script runs; in the main frame alone, a relay in that
// world takes the page's posts and forwards those that the frame posted to itself. A frame
// inside the page (a sandboxed one has origin "null") sees no handler, and what it posts to
// its parent is not forwarded.

#include <string>

namespace ka::bridge {

inline constexpr const char* handler_name = "ipc";  // the relay's scripts use it as written
inline constexpr const char* handler_world = "kestrune-bridge";

// For the page's own world, main frame only: window.webkit.messageHandlers.ipc.postMessage,
// as the page knows it, posting to its own window.
std::string page_handler_script();

// For the handler's world, main frame only: forwards what the main frame posted to itself from
// the packaged page's origin, with lone surrogates of a string replaced.
std::string relay_script();

}  // namespace ka::bridge
