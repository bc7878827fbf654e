// Launch flags: the program's own switches anywhere, the rest ignored.

#include <gtest/gtest.h>

#include "lib/app/launch_args.h"

namespace ka {
namespace {

TEST(LaunchArgs, FindsOwnFlagsAnywhereAndIgnoresTheRest) {
  const char* plain[] = {"/usr/bin/kestrune-manager"};
  EXPECT_FALSE(scan_launch_args(1, plain).background);
  // The flag sits behind an unknown switch, undecodable bytes and a file name, so none of these
  // may end the scan, and its repetition must not switch it off again.
  const char* mixed[] = {"kestrune-manager", "--bogus",      "\xff\xfe",
                         "file.txt",         "--background", "--background"};
  auto flags = scan_launch_args(6, mixed);
  EXPECT_TRUE(flags.background);
  EXPECT_FALSE(flags.automation);
  // Matching is by the full, exact argument; even "--background=1" is not accepted as a way to set
  // the flag.
  const char* near[] = {"kestrune-manager", "--Background", "--background=1", "-background", " --background"};
  EXPECT_FALSE(scan_launch_args(5, near).background);
  const char* first[] = {"--background"};  // the program path counts too
  EXPECT_TRUE(scan_launch_args(1, first).background);
  const char* automation[] = {"x", "--automation"};
  EXPECT_TRUE(scan_launch_args(2, automation).automation);
}

}  // namespace
}  // namespace ka
