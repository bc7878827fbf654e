// ka-x11-window: lets end-to-end scenarios look at and close the manager's window from outside.
//   ka-x11-window viewable TITLE   exit 0 when shown, 1 when hidden, 2 when there is no such window
//   ka-x11-window close TITLE      sends the close button's request

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/x11_probe.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: ka-x11-window viewable|close TITLE" << std::endl;
    return 3;
  }
  const char* display = std::getenv("DISPLAY");
  ka::test::X11Probe x(display != nullptr ? display : "");
  if (!x.connected()) {
    std::cerr << "ka-x11-window: cannot open the display" << std::endl;
    return 3;
  }
  Window window = x.find(argv[2]);
  if (window == 0) return 2;
  std::string verb = argv[1];
  if (verb == "viewable") return x.viewable(window) ? 0 : 1;
  if (verb == "close") {
    x.request_close(window);
    return 0;
  }
  std::cerr << "ka-x11-window: unknown verb " << verb << std::endl;
  return 3;
}
