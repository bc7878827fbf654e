// Content types of the packaged page's files.

#include <gtest/gtest.h>

#include "lib/bridge/mime_types.h"

namespace ka {
namespace {

// Looks types up by the path's extension, whatever its case, with a charset on the text ones.
TEST(ContentTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/index-abc.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("fonts/inter.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("icon.svg"), "image/svg+xml");
  // The dot belongs to the folder name, so there is no extension and the fallback applies.
  EXPECT_EQ(mime_type_for("dir.d/README"), "application/octet-stream");
}

}  // namespace
}  // namespace ka
