// PATH with the tools folder in front.

#include <gtest/gtest.h>

#include "lib/app/own_executable.h"

namespace ka {
namespace {

TEST(ToolsPath, GoesInFrontOnce) {
  EXPECT_EQ(path_with_tools("/usr/bin:/bin", "/opt/ka/tools"), "/opt/ka/tools:/usr/bin:/bin");
  EXPECT_EQ(path_with_tools("/opt/ka/tools:/usr/bin", "/opt/ka/tools"), "/opt/ka/tools:/usr/bin");
  EXPECT_EQ(path_with_tools(nullptr, "/t"), "/t:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(path_with_tools("", "/t"), "/t");
}

}  // namespace
}  // namespace ka
