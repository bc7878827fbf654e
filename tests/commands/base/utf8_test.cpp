// The one UTF-8 decoder: checking and repairing agree, and repair replaces each maximal
// ill-formed subpart with one U+FFFD.

#include "commands/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace ka {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, RepairReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string bytes;
    std::string repaired;
  };
  const Case cases[] = {
      {"\xFF\xFE", fffd + fffd},                               // neither byte can start a sequence
      {"\xED\xA0\x80", fffd + fffd + fffd},                    // a surrogate: ED cannot go on with A0
      {"\xC0\xAF", fffd + fffd},                               // an overlong lead, then a lone continuation
      {"\xE2\x82", fffd},                                      // a truncated three-byte sequence
      {"\xF0\x9F\x98", fffd},                                  // a truncated four-byte sequence
      {std::string("a\xF0\x9F\x98") + "b", "a" + fffd + "b"},  // the next character survives
      {"K\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "K\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // é € 😀
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::make_valid(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8::is_valid(c.bytes), c.bytes == c.repaired) << testing::PrintToString(c.bytes);
    EXPECT_TRUE(utf8::is_valid(utf8::make_valid(c.bytes)));
  }
}

}  // namespace
}  // namespace ka
