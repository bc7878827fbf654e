/*
 * Compares each argument with the two known flags; repeats change nothing, and null entries are
 * skipped because strcmp cannot take them.
 */
#include "lib/app/launch_args.h"

#include <cstring>

namespace ka {

LaunchFlags scan_launch_args(int argc, const char* const* argv) {
  LaunchFlags flags;
  for (int i = 0; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (std::strcmp(argv[i], "--background") == 0) flags.background = true;
    if (std::strcmp(argv[i], "--automation") == 0) flags.automation = true;
  }
  return flags;
}

}  // namespace ka
