// The tray's items.

#include <gtest/gtest.h>

#include "lib/app/tray.h"

namespace ka {
namespace {

TEST(Tray, ItemsInOrder) {
  TraySpec spec = tray_spec();
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Kestrune Audio Download Manager");
  // Stops the test before the indexing below if an item is missing; the order in the list is part
  // of what is checked.
  ASSERT_EQ(spec.items.size(), 2u);
  EXPECT_EQ(spec.items[0].id, "open");
  EXPECT_EQ(spec.items[0].text, "Open Kestrune Audio Manager");
  EXPECT_EQ(spec.items[1].id, "quit");
  EXPECT_EQ(spec.items[1].text, "Quit");
}

}  // namespace
}  // namespace ka
