// The lifecycle rules against a recording shell.

#include <gtest/gtest.h>

#include "lib/app/tray.h"
#include "lib/app/window_lifecycle.h"

namespace ka {
namespace {

// Records what the lifecycle asks of the window shell.
class RecordingShell : public WindowShell {
 public:
  // Holds verb and label in order of arrival, so one comparison covers which requests came, their
  // order and that there were no others.
  std::vector<std::string> requests;
  bool window = true;
  void route_platform_logs() override {}
  void on_setup(std::function<Status()>) override {}
  void on_window_event(std::function<bool(const std::string&, WindowEvent)>) override {}
  void use_dispatcher(Dispatcher&) override {}
  Status build(const AppSettings&) override { return {}; }
  int run_loop(std::function<void(RunEvent)>) override { return 0; }
  // Knows the one label "main", so a lifecycle function that used another label would be told
  // there is no window.
  bool has_window(const std::string& label) override { return window && label == "main"; }
  void show_window(const std::string& l) override { requests.push_back("show " + l); }
  void unminimise_window(const std::string& l) override { requests.push_back("unminimise " + l); }
  void focus_window(const std::string& l) override { requests.push_back("focus " + l); }
  void hide_window(const std::string& l) override { requests.push_back("hide " + l); }
  Status build_tray(const TraySpec&, std::function<void(const std::string&)>) override { return {}; }
  Status notify(const std::string&, const std::string&) override { return {}; }
  void quit(int status) override { requests.push_back("quit " + std::to_string(status)); }
};

TEST(WindowLifecycle, ShowsHidesAndQuits) {
  RecordingShell shell;
  show_main_window(shell);
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"show main", "unminimise main", "focus main"}));

  shell.requests.clear();
  // The hide in the list below comes from this close request alone; the two "other" events add
  // nothing, and no quit is asked for.
  EXPECT_TRUE(handle_window_event(shell, "main", WindowEvent::close_requested));
  EXPECT_FALSE(handle_window_event(shell, "main", WindowEvent::other));
  handle_run_event(shell, RunEvent::other);
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"hide main"}));

  shell.requests.clear();
  // A start without the flag leaves the window as it is; with it, the window is hidden.
  apply_background_start(shell, LaunchFlags{});
  apply_background_start(shell, LaunchFlags{.background = true});
  // Item ids are matched with their case, so this one does nothing. If it were accepted, a second
  // show, unminimise and focus would appear before "quit 0".
  handle_tray_item(shell, "Open");
  handle_tray_item(shell, "quit");
  handle_run_event(shell, RunEvent::reopen);
  EXPECT_EQ(shell.requests,
            (std::vector<std::string>{"hide main", "quit 0", "show main", "unminimise main", "focus main"}));

  shell.requests.clear();
  // Both calls must ask has_window first, since the recorder would note a request for a missing
  // window just the same.
  shell.window = false;  // no window: nothing is asked, nothing fails
  show_main_window(shell);
  apply_background_start(shell, LaunchFlags{.background = true});
  EXPECT_TRUE(shell.requests.empty());
}

}  // namespace
}  // namespace ka
