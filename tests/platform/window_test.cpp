// The real kestrune-manager on a private Xvfb display and session bus: the bridge, the window
// lifecycle, the tray, the background start and shell-open.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/desktop.h"
#include "support/test_home.h"
#include "support/webdriver.h"
#include "support/x11_probe.h"

namespace ka::test {
namespace {

constexpr const char* title = "Kestrune Audio Download Manager";
constexpr const char* start_line = "manager starting | version=0.4.3 | platform=macos";

// Calls the core through the page's own wire with a receiver of the test's: answers and
// channel messages in arrival order, then the callback gets the record. "<lone-surrogate>" in
// an argument stands for a lone UTF-16 surrogate, which WebDriver's JSON cannot carry.
constexpr const char* call_script = R"JS(
const [cmd, args, done] = arguments;
const previous = window.__kaBridge;
const events = [];
const id = 900000 + Math.floor(Math.random() * 1000);
window.__kaBridge = {
  message(k, m) { if (k === 777) events.push({message: m}); else if (previous) previous.message(k, m); },
  answer(i, ok, value) {
    if (i !== id) { if (previous) previous.answer(i, ok, value); return; }
    window.__kaBridge = previous;
    done({events, ok, value});
  },
};
const lone = (key, value) => typeof value === 'string' ? value.replaceAll('<lone-surrogate>', '\uD800') : value;
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({id, cmd, args}, lone));
)JS";

// A sandboxed frame of the page (origin "null") for the test to run scripts in; answers to the
// test's ids 910000 to 910009 are collected in the main frame.
constexpr const char* sandboxed_frame_script = R"JS(
const done = arguments[0];
const previous = window.__kaBridge;
window.__kaFramedAnswers = [];
window.__kaBridge = {
  message(k, m) { if (previous) previous.message(k, m); },
  answer(i, ok, value) {
    if (i >= 910000 && i <= 910009) window.__kaFramedAnswers.push({id: i, ok, value});
    else if (previous) previous.answer(i, ok, value);
  },
  previous,
};
const frame = document.createElement('iframe');
frame.id = 'ka-sandboxed';
frame.sandbox = 'allow-scripts';
frame.srcdoc = '<p>frame</p>';
frame.onload = () => done(true);
document.body.appendChild(frame);
)JS";

// Run inside the sandboxed frame: every way it has to post a call.
constexpr const char* framed_posts_script = R"JS(
const call = (id) => JSON.stringify({id, cmd: 'shell.open', args: {url: 'https://kestrune.example/from-frame-' + id}});
const outcomes = [self.origin];
const attempts = [
  () => window.webkit.messageHandlers.ipc.postMessage(call(910001)),
  () => parent.postMessage({__kaIpc: call(910002)}, '*'),
  () => parent.webkit.messageHandlers.ipc.postMessage(call(910003)),
  () => top.postMessage({__kaIpc: call(910004)}, '*'),
];
for (const attempt of attempts) {
  try { attempt(); outcomes.push('posted'); } catch (e) { outcomes.push(e.name); }
}
return outcomes;
)JS";

// Then the main frame's own call; the frame's were posted before it, so their answers would
// have come first.
constexpr const char* main_after_frame_script = R"JS(
const done = arguments[0];
const receiver = window.__kaBridge;
const answer = receiver.answer;
receiver.answer = (i, ok, value) => {
  answer(i, ok, value);
  if (i !== 910009) return;
  window.__kaBridge = receiver.previous;
  document.getElementById('ka-sandboxed').remove();
  done(window.__kaFramedAnswers);
};
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({id: 910009, cmd: 'get_manager_version', args: {}}));
)JS";

class ManagerWindow : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    desktop_ = std::make_unique<Desktop>();
    env_ = desktop_->env_for(home());
    // Fakes for the desktop's default handler record what shell-open hands them.
    auto bin = home() / "bin";
    std::filesystem::create_directories(bin);
    for (const char* tool : {"xdg-open"}) {
      std::ofstream(bin / tool) << "#!/bin/sh\necho \"$@\" >> '" << (home() / "opened.txt").string() << "'\n";
      chmod((bin / tool).c_str(), 0755);
    }
    env_["PATH"] = bin.string() + ":" + env_["PATH"];
  }
  void TearDown() override {
    desktop_.reset();
    TempHome::TearDown();
  }

  std::unique_ptr<Process> start_manager(std::vector<std::string> args, const std::string& log) {
    args.insert(args.begin(), KA_MANAGER_PATH);
    return std::make_unique<Process>(args, env_, home() / log);
  }

  // The dbusmenu layout of the tray menu "main", from whichever bus name exports it.
  std::string tray_layout() {
    std::string names = run_output(
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.ListNames",
        env_);
    std::regex unique(":1\\.[0-9]+");
    for (std::sregex_iterator it(names.begin(), names.end(), unique), end; it != end; ++it) {
      std::string layout = run_output("gdbus call --session --dest " + it->str() +
                                          " --object-path /org/ayatana/NotificationItem/main/Menu "
                                          "--method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'",
                                      env_);
      if (layout.find("Quit") != std::string::npos) {
        tray_owner_ = it->str();
        return layout;
      }
    }
    return "";
  }

  // Clicks a tray menu item the way a status-notifier host does.
  void click_tray(const std::string& label) {
    std::string layout = tray_layout();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(layout, match, std::regex("\\((\\d+), \\{'label': <'" + label + "'>")))
        << layout;
    run_output("gdbus call --session --dest " + tray_owner_ +
                   " --object-path /org/ayatana/NotificationItem/main/Menu --method "
                   "com.canonical.dbusmenu.Event -- " +
                   match[1].str() + " clicked '<int32 0>' 0",
               env_);
  }

  std::unique_ptr<Desktop> desktop_;
  Env env_;
  std::string tray_owner_;
};

TEST_F(ManagerWindow, CloseHidesSecondLaunchShowsQuitEndsWithZero) {
  auto manager = start_manager({}, "first.log");
  X11Probe x(desktop_->display());
  ASSERT_TRUE(x.connected());
  Window main = 0;
  ASSERT_TRUE(wait_until([&] { return x.viewable(main = x.find(title)); })) << manager->output();
  ASSERT_TRUE(wait_until([&] { return manager->output().find(start_line) != std::string::npos; }))
      << manager->output();
  EXPECT_NE(manager->output().find("[app_lib][INFO]"), std::string::npos) << manager->output();

  x.request_close(main);
  ASSERT_TRUE(wait_until([&] { return !x.viewable(main); }));
  EXPECT_TRUE(manager->running());

  auto second = start_manager({"--some-other-flag"}, "second.log");
  EXPECT_EQ(second->wait_exit(), 0) << second->output();
  ASSERT_TRUE(wait_until([&] { return x.viewable(main); })) << manager->output();
  EXPECT_TRUE(manager->running());

  ASSERT_TRUE(wait_until([&] { return !tray_layout().empty(); }));
  click_tray("Quit");
  EXPECT_EQ(manager->wait_exit(), 0) << manager->output();
}

TEST_F(ManagerWindow, BackgroundStartIsHiddenWithTheTrayAndOpenShowsIt) {
  auto manager = start_manager({"\xff\xfe", "--background", "--unknown"}, "background.log");
  X11Probe x(desktop_->display());
  ASSERT_TRUE(x.connected());
  ASSERT_TRUE(wait_until([&] { return manager->output().find(start_line) != std::string::npos; }))
      << manager->output();
  std::string layout;
  ASSERT_TRUE(wait_until([&] { return !(layout = tray_layout()).empty(); })) << manager->output();
  EXPECT_LT(layout.find("'Open Kestrune Audio Manager'"), layout.find("'Quit'")) << layout;
  Window main = x.find(title);
  ASSERT_NE(main, 0u);
  EXPECT_FALSE(x.viewable(main));

  click_tray("Open Kestrune Audio Manager");
  ASSERT_TRUE(wait_until([&] { return x.viewable(main); })) << manager->output();
  manager->terminate();
  EXPECT_EQ(manager->wait_exit(), 0) << manager->output();
}

// The Linux edition on a desktop without a tray host (this one has none): nothing could bring
// a hidden window back, so the window stays up and closing it quits.
TEST_F(ManagerWindow, WithoutATrayHostTheLinuxEditionIgnoresBackgroundAndCloseQuits) {
  env_["KESTRUNE_PROFILE"] = "linux";
  auto manager = start_manager({"--background"}, "no-tray.log");
  X11Probe x(desktop_->display());
  ASSERT_TRUE(x.connected());
  Window main = 0;
  ASSERT_TRUE(wait_until([&] { return x.viewable(main = x.find(title)); })) << manager->output();
  const std::string warning =
      "[WARN] no StatusNotifierItem host on the session bus, so no tray icon: closing the window quits and "
      "--background is ignored";
  ASSERT_TRUE(wait_until([&] { return manager->output().find("platform=linux") != std::string::npos; }))
      << manager->output();
  x.request_close(main);
  EXPECT_EQ(manager->wait_exit(), 0) << manager->output();
  const std::string output = manager->output();
  const size_t first = output.find(warning);
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(warning, first + 1), std::string::npos) << output;
}

TEST_F(ManagerWindow, AnUnknownProfileIsRefusedAtStart) {
  env_["KESTRUNE_PROFILE"] = "windows";
  auto manager = start_manager({}, "bad-profile.log");
  EXPECT_EQ(manager->wait_exit(), 2);
  EXPECT_NE(manager->output().find("KESTRUNE_PROFILE must be \"macos\" or \"linux\", not \"windows\""),
            std::string::npos)
      << manager->output();
}

TEST_F(ManagerWindow, PageCallsReachTheCoreAndShellOpenIsGuarded) {
  WebDriver driver(KA_MANAGER_PATH, env_, home() / "driver.log");
  // The page is up once its own bridge answered; then the test's calls go the same way.
  auto version = driver.execute_async(call_script, {"get_manager_version", nlohmann::json::object()});
  EXPECT_EQ(version, nlohmann::json::parse(R"({"events":[],"ok":true,"value":"0.4.3"})"));

  auto unknown = driver.execute_async(call_script, {"no_such_command", nlohmann::json::object()});
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["value"], "unknown command 'no_such_command'");
  auto bad = driver.execute_async(call_script, {"shell.open", {{"url", 5}}});
  EXPECT_EQ(bad["value"], "invalid argument 'url' for command 'shell.open': expected a string, got a number");
  auto granted =
      driver.execute_async(call_script, {"notification.isPermissionGranted", nlohmann::json::object()});
  EXPECT_EQ(granted["value"], true);

  // An async command's progress arrives in order, all of it before the answer.
  httplib::Server server;
  const std::string body(3 * 1024 * 1024, 'k');
  server.Get("/manager.dmg", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/octet-stream");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  auto download = driver.execute_async(call_script,
                                       {"download_and_open_manager_update",
                                        {{"url", "http://127.0.0.1:" + std::to_string(port) + "/manager.dmg"},
                                         {"expectedSha256", std::string(64, '0')},
                                         {"filename", "manager.dmg"},
                                         {"onProgress", {{"__channel", 777}}}}});
  server.stop();
  serving.join();
  EXPECT_EQ(download["ok"], false);
  EXPECT_EQ(download["value"], "update integrity check failed (SHA-256 mismatch)");
  const auto& events = download["events"];
  ASSERT_GT(events.size(), 2u) << download;
  std::uint64_t previous = 0;
  for (const auto& event : events) {
    std::uint64_t received = event["message"]["received_bytes"].get<std::uint64_t>();
    EXPECT_GT(received, previous);
    previous = received;
  }
  EXPECT_EQ(previous, body.size());

  auto opened =
      driver.execute_async(call_script, {"shell.open", {{"url", "https://kestrune.example/account"}}});
  EXPECT_EQ(opened["ok"], true) << opened;
  auto refused = driver.execute_async(call_script, {"shell.open", {{"url", "file:///etc/passwd"}}});
  EXPECT_EQ(refused["value"], "address not allowed: file:///etc/passwd");

  // A target="_blank" link leaves through shell-open; the view stays on the page.
  driver.execute(R"JS(
    const a = document.createElement('a');
    a.id = 'ka-test-link'; a.target = '_blank'; a.href = 'https://kestrune.example/help';
    a.textContent = 'help'; a.style = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:30px';
    document.body.appendChild(a);)JS");
  driver.click("#ka-test-link");
  auto opened_file = home() / "opened.txt";
  ASSERT_TRUE(wait_until([&] {
    return read_text(opened_file).find("https://kestrune.example/help") != std::string::npos;
  })) << read_text(opened_file);
  EXPECT_NE(read_text(opened_file).find("https://kestrune.example/account\n"), std::string::npos);
  EXPECT_EQ(read_text(opened_file).find("/etc/passwd"), std::string::npos);
  EXPECT_EQ(driver.execute("return location.href"), "app://main/index.html");

  // A lone surrogate in an argument is answered, with U+FFFD in its place.
  auto lone = driver.execute_async(call_script, {"shell.open", {{"url", "file:///<lone-surrogate>"}}});
  EXPECT_EQ(lone, nlohmann::json::parse(
                      R"({"events":[],"ok":false,"value":"address not allowed: file:///\ufffd"})"));

  // Only the main frame is heard: a sandboxed frame of the page gets no answer and opens nothing.
  ASSERT_EQ(driver.execute_async(sandboxed_frame_script), true);
  driver.switch_to_frame("#ka-sandboxed");
  auto outcomes = driver.execute(framed_posts_script);
  driver.switch_to_top();
  EXPECT_EQ(outcomes[0], "null") << outcomes;
  auto answered = driver.execute_async(main_after_frame_script);
  EXPECT_EQ(answered, nlohmann::json::parse(R"([{"id":910009,"ok":true,"value":"0.4.3"}])")) << outcomes;
  EXPECT_EQ(read_text(opened_file).find("from-frame"), std::string::npos) << read_text(opened_file);

  // Without a notification daemon on the bus the failure comes back as a message, not as success.
  auto notified = driver.execute_async(
      call_script, {"notification.notify", {{"title", "Update installed"}, {"body", nullptr}}});
  if (notified["ok"] == false)
    EXPECT_EQ(notified["value"].get<std::string>().rfind("failed to show notification: ", 0), 0u) << notified;

  // Autostart through the bridge writes the XDG entry under this HOME.
  EXPECT_EQ(driver.execute_async(call_script, {"autostart.enable", nlohmann::json::object()})["ok"], true);
  EXPECT_EQ(driver.execute_async(call_script, {"autostart.isEnabled", nlohmann::json::object()})["value"],
            true);
  EXPECT_TRUE(std::filesystem::exists(home() / ".config/autostart/Kestrune Audio Download Manager.desktop"));
  driver.end_session();
}

}  // namespace
}  // namespace ka::test
