/*
 * Builds the two scripts that carry a post from the page to the message handler: the first wraps
 * it under "__kaIpc" and posts it to the window, the second unwraps and forwards it.
 */
#include "lib/bridge/frame_guard.h"

#include "lib/bridge/navigation_policy.h"

namespace ka::bridge {

std::string page_handler_script() {
  return R"JS((() => {
  const ipc = Object.freeze({
    postMessage(message) { window.postMessage({__kaIpc: message}, '*'); },
  });
  Object.defineProperty(window, 'webkit', {value: Object.freeze({messageHandlers: Object.freeze({ipc})})});
})();
)JS";
}

// The source test drops a child frame's posts even if its origin matches.
std::string relay_script() {
  return R"JS(window.addEventListener('message', (event) => {
  if (event.source !== window || event.origin !== ')JS" +
         std::string(page_origin) + R"JS(') return;
  const data = event.data;
  if (data === null || typeof data !== 'object' || !Object.hasOwn(data, '__kaIpc')) return;
  const message = data.__kaIpc;
  window.webkit.messageHandlers.ipc.postMessage(typeof message === 'string' ? message.toWellFormed() : message);
});
)JS";
}

}  // namespace ka::bridge
