// The compositing choice: software renderers draw without it, GPUs keep it, a setting overrides.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "lib/app/graphics_policy.h"
#include "support/test_home.h"

namespace ka {
namespace {

TEST(GraphicsPolicy, ChoosesFromTheFacts) {
  // The facts are listed in the order setting, LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER, render node.
  struct Case {
    const char* name;
    GraphicsFacts facts;
    bool accelerated;
  };
  // The setting wins over everything: "always" gives compositing even with forced software,
  // llvmpipe and no render node. An unknown setting counts as none, so "sometimes" without a node
  // still gives false. Words are compared without case, and "maybe" does not count as true.
  const Case cases[] = {
      {"a GPU", {"", "", "", true}, true},
      {"no render node", {"", "", "", false}, false},
      {"software forced", {"", "1", "", true}, false},
      {"software forced, other spelling", {"", "Yes", "", true}, false},
      {"software explicitly not forced", {"", "0", "", true}, true},
      {"an unknown spelling is not true", {"", "maybe", "", true}, true},
      {"llvmpipe chosen", {"", "", "llvmpipe", true}, false},
      {"softpipe chosen", {"", "", "SOFTPIPE", true}, false},
      {"a hardware gallium driver", {"", "", "radeonsi", true}, true},
      {"the setting forces compositing", {"always", "1", "llvmpipe", false}, true},
      {"the setting turns it off", {"NEVER", "", "", true}, false},
      {"an unknown setting decides as usual", {"sometimes", "", "", false}, false},
  };
  for (const Case& c : cases) {
    GraphicsChoice choice = choose_graphics(c.facts);
    EXPECT_EQ(choice.accelerated, c.accelerated) << c.name;
    // A reason is required for each outcome, also for the ordinary one where nothing was forced.
    EXPECT_FALSE(choice.reason.empty()) << c.name;
  }
}

class GraphicsProbe : public test::TempHome {};

TEST_F(GraphicsProbe, FindsAnOpenableRenderNodeOnly) {
  auto dri = home() / "dri";
  EXPECT_FALSE(probe_graphics(dri).render_node);  // no folder at all
  std::filesystem::create_directories(dri);
  // Plain files are enough here: the probe goes by the name and by whether the file opens, not by
  // the kind of device.
  std::ofstream(dri / "card0").put('x');
  EXPECT_FALSE(probe_graphics(dri).render_node);  // a display card is no render node
  std::ofstream(dri / "renderD128").put('x');
  EXPECT_TRUE(probe_graphics(dri).render_node);
  if (geteuid() != 0) {  // root opens anything
    // Without permissions the node still exists but cannot be opened, so looking at the folder
    // listing alone would give the wrong answer.
    chmod((dri / "renderD128").c_str(), 0);
    EXPECT_FALSE(probe_graphics(dri).render_node);
  }
}

TEST_F(GraphicsProbe, ReadsTheEnvironment) {
  setenv("KA_HARDWARE_ACCELERATION", "never", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "true", 1);
  setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  GraphicsFacts facts = probe_graphics(home());
  // The variables are cleared before the results are checked, so they do not reach later tests,
  // and the last probe below can show that an unset variable reads as empty text.
  unsetenv("KA_HARDWARE_ACCELERATION");
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  unsetenv("GALLIUM_DRIVER");
  EXPECT_EQ(facts.forced, "never");
  EXPECT_EQ(facts.libgl_always_software, "true");
  EXPECT_EQ(facts.gallium_driver, "llvmpipe");
  EXPECT_EQ(probe_graphics(home()).forced, "");
}

}  // namespace
}  // namespace ka
