#pragma once
// Whether the page is composited through the GPU. On a software renderer (Mesa's llvmpipe: no
// GPU, as in most virtual machines) accelerated compositing draws every layer on the CPU again:
// seconds of CPU after each start and tens of MiB in the page's process for a page that then
// sits still. There the window draws without it; with a GPU it keeps it for smooth scrolling.

#include <filesystem>
#include <string>

namespace ka {

// What the choice is made from; probe_graphics reads them from this machine.
struct GraphicsFacts {
  std::string forced;                 // KA_HARDWARE_ACCELERATION: "always", "never", else unset
  std::string libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE, as Mesa reads it
  std::string gallium_driver;         // GALLIUM_DRIVER
  bool render_node = false;           // a GPU render node (renderD*) this user may open
};

struct GraphicsChoice {
  bool accelerated = false;
  std::string reason;  // for the log
};

GraphicsChoice choose_graphics(const GraphicsFacts& facts);

// The environment and the render nodes in dri_folder.
GraphicsFacts probe_graphics(const std::filesystem::path& dri_folder = "/dev/dri");

}  // namespace ka
