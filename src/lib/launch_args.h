#pragma once
// The program's own flags, found wherever they stand on the command line. Everything else,
// also text that is not valid UTF-8, is ignored.

namespace ka {

struct LaunchFlags {
  bool background = false;  // "--background": hide the window right after it is created
  bool automation = false;  // "--automation": let a WebDriver session drive the view
};

// Walks every argument, the program path first; matches are exact and case-sensitive.
LaunchFlags scan_launch_args(int argc, const char* const* argv);

}  // namespace ka
