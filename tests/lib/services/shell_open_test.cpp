// The shell-open address pattern.

#include <gtest/gtest.h>

#include "lib/services/shell_open.h"

namespace ka {
namespace {

TEST(ShellOpen, AcceptsOnlyWebMailAndPhoneAddresses) {
  for (const char* ok : {"https://kestrune.example/x", "http://a1", "mailto:help@kestrune.example",
                         "tel:0123", "https://_x", "http://127.0.0.1:8080/"})
    EXPECT_TRUE(shell_open_allowed(ok)) << ok;
  for (const char* refused : {"https://a", "https://", "https:///etc/passwd", "http://-x", "ftp://host/x",
                              "file:///etc/passwd", "mailto:", "tel:+123", "HTTPS://host", " https://host",
                              "javascript:alert(1)", "https://a\n", "/usr/bin/xterm"})
    EXPECT_FALSE(shell_open_allowed(refused)) << refused;
  auto refused = shell_open("file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "address not allowed: file:///etc/passwd");
}

}  // namespace
}  // namespace ka
