#pragma once
// The program's own flags, found wherever they stand on the command line. Everything else,
// also text that is not valid UTF-8, is ignored.

namespace ka {

struct LaunchFlags {
  bool background = false;  // "--background": hide the window right after it is created
  bool automation = false;  // "--automation": let a WebDriver session drive the view
  // Set by run, not by an argument: the instance this one replaces after a self-update still
  // runs, so this one must not hand itself over to it through the single-instance name.
  bool non_unique = false;
  bool replaces_instance = false;  // started by a self-update in place of a running instance
};

// Walks every argument, the program path first; matches are exact and case-sensitive.
LaunchFlags scan_launch_args(int argc, const char* const* argv);

}  // namespace ka
