/*
 * Decides on accelerated drawing in two steps. probe_graphics collects the environment and device
 * facts, and choose_graphics turns them into an answer with its reason without touching the
 * machine, so it also works on facts filled in by hand. There the first matching rule wins.
 */
#include "lib/app/graphics_policy.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "commands/base/unicode_lower.h"

namespace ka {
namespace {

// Mesa's reading of a boolean variable: these spellings are true, everything else is not.
bool mesa_true(const std::string& value) {
  std::string v = lower_unicode(value);
  return v == "1" || v == "true" || v == "y" || v == "yes";
}

bool software_gallium(const std::string& driver) {
  constexpr std::array<std::string_view, 3> software = {"llvmpipe", "softpipe", "swr"};
  std::string d = lower_unicode(driver);
  return std::find(software.begin(), software.end(), d) != software.end();
}

// Unset and empty become the same here, and neither matches an override or a software setting.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool usable_render_node(const std::filesystem::path& folder) {
  std::error_code error;
  // With the error code, a folder that is missing or unreadable gives an empty range instead of an
  // exception, and the answer is false.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace

GraphicsChoice choose_graphics(const GraphicsFacts& facts) {
  std::string forced = lower_unicode(facts.forced);
  // The override stands first so that "always" holds even with LIBGL_ALWAYS_SOFTWARE=1; other
  // text, such as "on", falls through to the rules below.
  if (forced == "always") return {true, "KA_HARDWARE_ACCELERATION=always"};
  if (forced == "never") return {false, "KA_HARDWARE_ACCELERATION=never"};
  if (mesa_true(facts.libgl_always_software)) return {false, "LIBGL_ALWAYS_SOFTWARE is set"};
  if (software_gallium(facts.gallium_driver)) return {false, "GALLIUM_DRIVER is " + facts.gallium_driver};
  if (!facts.render_node) return {false, "no GPU render node"};
  return {true, "a GPU render node"};
}

GraphicsFacts probe_graphics(const std::filesystem::path& dri_folder) {
  return {variable("KA_HARDWARE_ACCELERATION"), variable("LIBGL_ALWAYS_SOFTWARE"), variable("GALLIUM_DRIVER"),
          usable_render_node(dri_folder)};
}

}  // namespace ka
