// The toolkit-free parts of the window shell: argument scan, bridge wire, page origin and
// navigation rules, the shell-open pattern, the autostart entry, PATH and content types, and
// the lifecycle and tray rules against a recording shell.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "autostart.h"
#include "bridge_wire.h"
#include "mime_types.h"
#include "navigation_policy.h"
#include "own_executable.h"
#include "shell_open.h"
#include "test_home.h"
#include "tray.h"
#include "window_lifecycle.h"

namespace ka {
namespace {

// The count is passed by hand next to each array and has to equal its length, because nothing in a
// C array of pointers tells the scan where to stop.
TEST(LaunchArgs, FindsOwnFlagsAnywhereAndIgnoresTheRest) {
  const char* plain[] = {"/usr/bin/kestrune-manager"};
  EXPECT_FALSE(scan_launch_args(1, plain).background);
  // An argument can hold bytes that are no valid UTF-8, as "\xff\xfe" does here, and the scan has
  // to step over it to reach the flag behind it. The flag given twice means the same as once.
  const char* mixed[] = {"kestrune-manager", "--bogus",      "\xff\xfe",
                         "file.txt",         "--background", "--background"};
  auto flags = scan_launch_args(6, mixed);
  EXPECT_TRUE(flags.background);
  EXPECT_FALSE(flags.automation);
  // A flag counts just when the whole argument is equal to it. These four differ by case, an added
  // value, a missing dash and a leading space, so a looser match by prefix or without case would
  // fail here.
  const char* near[] = {"kestrune-manager", "--Background", "--background=1", "-background", " --background"};
  EXPECT_FALSE(scan_launch_args(5, near).background);
  const char* first[] = {"--background"};  // the program path counts too
  EXPECT_TRUE(scan_launch_args(1, first).background);
  const char* automation[] = {"x", "--automation"};
  EXPECT_TRUE(scan_launch_args(2, automation).automation);
}

TEST(BridgeWire, ParsesCalls) {
  // The ASSERT has to come before the arrows, since a refused post leaves the call empty and
  // reading through it would be undefined.
  auto parsed = bridge::parse_call(R"({"id":7,"cmd":"get_manager_version","args":{"a":1}})");
  ASSERT_TRUE(parsed.call);
  EXPECT_EQ(parsed.call->id, 7u);
  EXPECT_EQ(parsed.call->cmd, "get_manager_version");
  EXPECT_EQ(parsed.call->args, Json::parse(R"({"a":1})"));

  // Absent and null arguments both come out as an empty object, so code behind the parser meets
  // one shape for "no arguments".
  for (const char* no_args : {R"({"id":1,"cmd":"x"})", R"({"id":1,"cmd":"x","args":null})"}) {
    auto call = bridge::parse_call(no_args);
    ASSERT_TRUE(call.call) << no_args;
    EXPECT_TRUE(call.call->args.is_object() && call.call->args.empty());
  }
}

TEST(BridgeWire, RejectsBadPostsKeepingTheIdWhenThereIsOne) {
  // The id is kept beside the error once it has been read, which lets a failed call still be
  // answered by its number. Where has_id is false there is no call to answer.
  struct Case {
    const char* text;
    bool has_id;
    const char* error;
  };
  // The cases follow the order of the checks: JSON, object, id, command name, arguments. So
  // {"id":3} keeps its id and complains about 'cmd', while {"cmd":"x"} stops at the id. A
  // negative, fractional or quoted id is refused, not converted.
  const Case cases[] = {
      {"not json", false, "bridge message is not valid JSON"},
      {"[1,2]", false, "bridge message must be a JSON object"},
      {R"({"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":-1,"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":1.5,"cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":"1","cmd":"x"})", false, "bridge message needs a non-negative integer 'id'"},
      {R"({"id":3})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":""})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":5})", true, "bridge message needs a command name 'cmd'"},
      {R"({"id":3,"cmd":"save_session","args":[1]})", true,
       "arguments of command 'save_session' must be a JSON object"},
  };
  for (const auto& c : cases) {
    auto parsed = bridge::parse_call(c.text);
    EXPECT_FALSE(parsed.call) << c.text;
    EXPECT_EQ(parsed.id.has_value(), c.has_id) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
}

TEST(BridgeWire, ChannelsAreOnlyTheChannelObject) {
  // The object must hold the one key and nothing else. {"__channel":4} gives 4, but with "x" added
  // it is ordinary data, so an argument that merely contains the key is not taken for a channel.
  Json channel = Json::parse(R"({"__channel":4})");
  EXPECT_EQ(bridge::channel_id(&channel), 4u);
  for (const char* text : {R"({"__channel":-1})", R"({"__channel":"4"})", R"({"__channel":4,"x":1})", "4",
                           "null", R"({"channel":4})"}) {
    Json value = Json::parse(text);
    EXPECT_FALSE(bridge::channel_id(&value)) << text;
  }
  // A null pointer gives no id, the same result as a value of the wrong shape.
  EXPECT_FALSE(bridge::channel_id(nullptr));
}

TEST(BridgeWire, ScriptsAreSafeJavaScript) {
  // The script is compared as exact text, so the JSON must stay compact, without spaces after
  // commas and colons.
  EXPECT_EQ(bridge::answer_script(3, true, Json::parse(R"({"a":[1,null]})")),
            R"(window.__kaBridge.answer(3,true,{"a":[1,null]}))");
  EXPECT_EQ(bridge::answer_script(4, false, Json("unknown command 'x'")),
            R"(window.__kaBridge.answer(4,false,"unknown command 'x'"))");
  EXPECT_EQ(bridge::message_script(9, Json::parse(R"({"percent":50})")),
            R"(window.__kaBridge.message(9,{"percent":50}))");
  // Quotes, script end tags, line separators and invalid UTF-8 cannot break out of the call.
  std::string hostile = "\"); alert(1); (\"</script>\u2028\xff";
  EXPECT_EQ(bridge::answer_script(1, false, Json(hostile)),
            R"(window.__kaBridge.answer(1,false,"\"); alert(1); (\"</script>\u2028\ufffd"))");
}

TEST(NavigationPolicy, StaysOnThePackagedPage) {
  for (const char* uri : {"app://main", "app://main/index.html", "app://main/#/settings", "app://main?x=1"})
    EXPECT_TRUE(is_packaged_page(uri)) << uri;
  for (const char* uri : {"app://main.evil/index.html", "app://mainx/", "app://other/index.html",
                          "https://app://main/", "file:///index.html", "", "APP://main/"})
    EXPECT_FALSE(is_packaged_page(uri)) << uri;

  // The verdict depends on three inputs together: the address, whether it asks for a new window,
  // and whether a link click caused it.
  struct Case {
    const char* uri;
    bool new_window, link;
    NavigationVerdict verdict;
  };
  // Inside the window the packaged page and about:blank may load, and a web link is refused even
  // when clicked. A request for a new window is not allowed in any case here: it goes outside for
  // a clicked web, mail or phone link and is refused otherwise, the packaged page included.
  const Case cases[] = {
      {"app://main/index.html", false, false, NavigationVerdict::allow},
      {"about:blank", false, false, NavigationVerdict::allow},
      {"https://kestrune.example/", false, true, NavigationVerdict::refuse},
      {"file:///etc/passwd", false, false, NavigationVerdict::refuse},
      {"https://kestrune.example/", true, true, NavigationVerdict::open_outside},
      {"http://kestrune.example/", true, true, NavigationVerdict::open_outside},
      {"mailto:help@kestrune.example", true, true, NavigationVerdict::open_outside},
      {"tel:123", true, true, NavigationVerdict::open_outside},
      {"https://kestrune.example/", true, false, NavigationVerdict::refuse},  // window.open, not a link
      {"file:///etc/passwd", true, true, NavigationVerdict::refuse},
      {"javascript:alert(1)", true, true, NavigationVerdict::refuse},
      {"app://main/index.html", true, true, NavigationVerdict::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.link), c.verdict) << c.uri;
}

TEST(ShellOpen, AcceptsOnlyWebMailAndPhoneAddresses) {
  for (const char* ok : {"https://kestrune.example/x", "http://a1", "mailto:help@kestrune.example",
                         "tel:0123", "https://_x", "http://127.0.0.1:8080/"})
    EXPECT_TRUE(shell_open_allowed(ok)) << ok;
  for (const char* refused : {"https://a", "https://", "https:///etc/passwd", "http://-x", "ftp://host/x",
                              "file:///etc/passwd", "mailto:", "tel:+123", "HTTPS://host", " https://host",
                              "javascript:alert(1)", "https://a\n", "/usr/bin/xterm"})
    EXPECT_FALSE(shell_open_allowed(refused)) << refused;
  // The check is repeated inside shell_open, so a caller that did not ask shell_open_allowed first
  // gets an error naming the address.
  auto refused = shell_open("file:///etc/passwd");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "address not allowed: file:///etc/passwd");
}

TEST(ContentTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("index.html"), "text/html; charset=utf-8");
  // The extension is compared without case, so ".JS" gets the same type as ".js".
  EXPECT_EQ(mime_type_for("assets/index-abc.JS"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("assets/a.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type_for("fonts/inter.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("icon.svg"), "image/svg+xml");
  // The dot belongs to the folder, not to the file. Searching the whole path for the last dot
  // would find "d/README" as an extension; the file has none and gets the general binary type.
  EXPECT_EQ(mime_type_for("dir.d/README"), "application/octet-stream");
}

TEST(ToolsPath, GoesInFrontOnce) {
  EXPECT_EQ(path_with_tools("/usr/bin:/bin", "/opt/ka/tools"), "/opt/ka/tools:/usr/bin:/bin");
  // A PATH that already starts with the tools folder comes back unchanged, so applying the
  // function again does not make PATH grow.
  EXPECT_EQ(path_with_tools("/opt/ka/tools:/usr/bin", "/opt/ka/tools"), "/opt/ka/tools:/usr/bin");
  // A missing PATH and an empty one differ: null brings in a default list of system folders, while
  // the empty string leaves the tools folder alone. That result has no trailing colon, because an
  // empty PATH element means the current folder.
  EXPECT_EQ(path_with_tools(nullptr, "/t"), "/t:/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(path_with_tools("", "/t"), "/t");
}

TEST(AutostartEntry, QuotesTheCommand) {
  auto entry = autostart_entry("/opt/Kestrune Audio/bin/kestrune-manager", {"--background"});
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->find("[Desktop Entry]\nType=Application\nName=Kestrune Audio Download Manager\n"),
            std::string::npos);
  // The line breaks at both ends of the searched text make it match a complete line. Each argument
  // has its own quotes, which keeps the space in the folder name from splitting the path.
  EXPECT_NE(entry->find("\nExec=\"/opt/Kestrune Audio/bin/kestrune-manager\" \"--background\"\n"),
            std::string::npos);
  // Reserved characters are escaped for the command line, then for the string value.
  auto odd = autostart_entry("/o\"p$t/50%/a\\b", {});
  ASSERT_TRUE(odd);
  // Two rounds of escaping add up: a quote becomes \" for the command line and then \\" for the
  // string value, and one backslash becomes two and then four. A percent sign is doubled because a
  // single one starts a field code in Exec.
  EXPECT_NE(odd->find("Exec=\"/o\\\\\"p\\\\$t/50%%/a\\\\\\\\b\"\n"), std::string::npos) << *odd;
  // A line break would end the Exec line early and turn the rest of the path into a line of its
  // own, so such a path gives no entry.
  EXPECT_FALSE(autostart_entry("/bad\npath", {}));
}

class Autostart : public test::TempHome {};

TEST_F(Autostart, EnableDisableAndQuery) {
  // When set, this variable takes the place of HOME/.config, as the end of the test shows. Left
  // over from the caller's environment, it would send the entry somewhere other than `file`.
  unsetenv("XDG_CONFIG_HOME");
  auto file = home() / ".config/autostart/Kestrune Audio Download Manager.desktop";
  EXPECT_FALSE(autostart_enabled());
  ASSERT_TRUE(enable_autostart());
  EXPECT_TRUE(autostart_enabled());
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto executable = own_executable();
  ASSERT_TRUE(executable);
  // The entry has to start the running program itself, which here is the test binary, so the
  // expected path is asked for and not written out.
  EXPECT_NE(text.find("Exec=\"" + executable->string() + "\" \"--background\"\n"), std::string::npos) << text;
  ASSERT_TRUE(enable_autostart());  // again: still one entry, rewritten
  ASSERT_TRUE(disable_autostart());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(disable_autostart());  // nothing to remove is fine

  setenv("XDG_CONFIG_HOME", (home() / "cfg").c_str(), 1);
  ASSERT_TRUE(enable_autostart());
  EXPECT_TRUE(std::filesystem::exists(home() / "cfg/autostart/Kestrune Audio Download Manager.desktop"));
  // The environment belongs to the whole process, so a value left here would reach tests that run
  // later in it.
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Autostart, ReportsAFolderItCannotWrite) {
  unsetenv("XDG_CONFIG_HOME");
  // A plain file at .config makes it impossible to create the autostart folder below it, and
  // unlike removed permissions this also stops root.
  std::ofstream(home() / ".config") << "a file where the folder should be";
  auto enabled = enable_autostart();
  ASSERT_FALSE(enabled);
  // rfind with position 0 tests for a prefix. The reason after it is left open, and the message is
  // printed if the prefix is wrong.
  EXPECT_EQ(enabled.error().rfind("failed to enable start at login: ", 0), 0u) << enabled.error();
  EXPECT_FALSE(autostart_enabled());
  // With XDG_CONFIG_HOME cleared above, HOME is the last source for the folder, and its absence
  // must be reported as an error, not turned into a relative path.
  unsetenv("HOME");
  EXPECT_EQ(enable_autostart().error(), "failed to enable start at login: HOME is not set");
}

// Records what the lifecycle asks of the window shell.
class RecordingShell : public WindowShell {
 public:
  // Each request is kept as verb and label in the order it came. Comparing the whole list
  // therefore catches a wrong order and an unwanted extra request as well as a missing one.
  std::vector<std::string> requests;
  // Cleared by a test to act as a shell whose window is gone; has_window then answers false even
  // for "main".
  bool window = true;
  void add_services(std::vector<Command>) override {}
  void route_platform_logs() override {}
  void on_setup(std::function<Status()>) override {}
  void on_window_event(std::function<bool(const std::string&, WindowEvent)>) override {}
  void use_dispatcher(Dispatcher&) override {}
  Status build(const AppSettings&) override { return {}; }
  int run_loop(std::function<void(RunEvent)>) override { return 0; }
  bool has_window(const std::string& label) override { return window && label == "main"; }
  void show_window(const std::string& l) override { requests.push_back("show " + l); }
  void unminimise_window(const std::string& l) override { requests.push_back("unminimise " + l); }
  void focus_window(const std::string& l) override { requests.push_back("focus " + l); }
  void hide_window(const std::string& l) override { requests.push_back("hide " + l); }
  Status build_tray(const TraySpec&, std::function<void(const std::string&)>) override { return {}; }
  Status notify(const std::string&, const std::string&) override { return {}; }
  // Quitting is recorded with its status and does not end the process, so the test can go on after
  // it.
  void quit(int status) override { requests.push_back("quit " + std::to_string(status)); }
};

TEST(WindowLifecycle, ShowsHidesAndQuits) {
  RecordingShell shell;
  show_main_window(shell);
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"show main", "unminimise main", "focus main"}));

  shell.requests.clear();
  // A close request hides the window, asks for no quit and returns true; another event returns
  // false and leaves no request.
  EXPECT_TRUE(handle_window_event(shell, "main", WindowEvent::close_requested));
  EXPECT_FALSE(handle_window_event(shell, "main", WindowEvent::other));
  handle_run_event(shell, RunEvent::other);
  EXPECT_EQ(shell.requests, (std::vector<std::string>{"hide main"}));

  shell.requests.clear();
  // Five calls leave requests from three. Empty flags ask for nothing, and "Open" is ignored
  // because the item id is the lower-case "open". Then come the hide, the quit with status 0, and
  // the three steps of showing for the reopen.
  apply_background_start(shell, LaunchFlags{});
  apply_background_start(shell, LaunchFlags{.background = true});
  handle_tray_item(shell, "Open");
  handle_tray_item(shell, "quit");
  handle_run_event(shell, RunEvent::reopen);
  EXPECT_EQ(shell.requests,
            (std::vector<std::string>{"hide main", "quit 0", "show main", "unminimise main", "focus main"}));

  shell.requests.clear();
  shell.window = false;  // no window: nothing is asked, nothing fails
  show_main_window(shell);
  apply_background_start(shell, LaunchFlags{.background = true});
  EXPECT_TRUE(shell.requests.empty());
}

TEST(Tray, ItemsInOrder) {
  TraySpec spec = tray_spec();
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Kestrune Audio Download Manager");
  // This has to stop the test on a wrong size, since the lines below index the list without a
  // check.
  ASSERT_EQ(spec.items.size(), 2u);
  EXPECT_EQ(spec.items[0].id, "open");
  EXPECT_EQ(spec.items[0].text, "Open Kestrune Audio Manager");
  EXPECT_EQ(spec.items[1].id, "quit");
  EXPECT_EQ(spec.items[1].text, "Quit");
}

}  // namespace
}  // namespace ka
