#pragma once
// What run() needs from the platform's window shell. The platform layer implements it; the
// start-up order, the tray's content and the window lifecycle stay in toolkit-free code.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/base/result.h"
#include "commands/dispatch/command.h"
#include "commands/dispatch/dispatcher.h"
#include "lib/app/launch_args.h"

namespace ka {

struct WindowSettings {
  std::string label;  // "main"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  unsigned background_rgb = 0;  // 0xRRGGBB, opaque, on window and webview
  std::string page;             // page file inside the packaged files
  bool visible = true;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string app_identifier;
  WindowSettings window;
};

struct TrayItem {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<TrayItem> items;
};

enum class WindowEvent { close_requested, other };
enum class RunEvent { reopen, other };

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Building, in the order run() calls them.
  virtual void route_platform_logs() = 0;                   // toolkit records into ka::log
  virtual void on_setup(std::function<Status()> step) = 0;  // once, after "main" exists
  // Returns true when the handler dealt with the event (a close is then cancelled).
  virtual void on_window_event(std::function<bool(const std::string& label, WindowEvent)> handler) = 0;
  virtual void use_dispatcher(Dispatcher& dispatcher) = 0;  // every page call goes through it
  virtual Status build(const AppSettings& settings) = 0;
  virtual int run_loop(std::function<void(RunEvent)> handler) = 0;

  // The application handle; main thread only, except quit.
  virtual bool has_window(const std::string& label) = 0;
  virtual void show_window(const std::string& label) = 0;
  virtual void unminimise_window(const std::string& label) = 0;
  virtual void focus_window(const std::string& label) = 0;
  virtual void hide_window(const std::string& label) = 0;
  virtual Status build_tray(const TraySpec& spec, std::function<void(const std::string& item)> on_item) = 0;
  // Whether a StatusNotifierItem host (a panel that shows tray icons) is on the session bus now.
  virtual bool tray_host_present() { return true; }
  virtual Status notify(const std::string& title, const std::string& body) = 0;
  virtual void quit(int status) = 0;  // any thread
};

// Implemented by the platform layer.
std::unique_ptr<WindowShell> create_window_shell(const LaunchFlags& flags);

}  // namespace ka
