// The shell-open address pattern.

#include <gtest/gtest.h>

#include "lib/services/shell_open.h"

namespace ka {
namespace {

// Checks the filter on plain addresses, and shell_open itself only with ones the filter refuses,
// so no handler is launched.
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

// A control character anywhere, even after an allowed start: a NUL would hand the desktop a
// shorter address than the one checked.
TEST(ShellOpen, RefusesAddressesWithControlCharacters) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length; a plain C string would end at the NUL. The bytes
  // c2 85 and c2 9f encode U+0085 and U+009F, controls beyond ASCII, while U+00A0 below lies just
  // past that range.
  for (const std::string& address :
       {"https://kestrune.example/\0.evil.example"s, "https://kestrune.example/a\0"s, "https://ke\0"s,
        "https://kestrune.example/a\tb"s, "https://kestrune.example/a\rb"s, "https://kestrune.example/a\nb"s,
        "mailto:help@kestrune.example\x1b[2J"s, "tel:0123\x7f"s, "https://kestrune.example/\xc2\x85"s,
        "https://kestrune.example/\xc2\x9f"s}) {
    EXPECT_FALSE(shell_open_allowed(address)) << address;
    auto opened = shell_open(address);
    ASSERT_FALSE(opened) << address;
    // The message repeats the whole address, including what follows a NUL.
    EXPECT_EQ(opened.error(), "address not allowed: " + address);
  }
  // Letters beyond ASCII are not controls.
  for (const char* address : {"https://kestrune.example/caf\xc3\xa9", "https://kestrune.example/\xc2\xa0x"})
    EXPECT_TRUE(shell_open_allowed(address)) << address;
}

}  // namespace
}  // namespace ka
