// The window's one dispatcher: the core's commands and the platform services side by side.

#include <gtest/gtest.h>

#include <set>

#include "commands/command_table.h"
#include "commands/dispatch/dispatcher.h"
#include "lib/services/service_table.h"

namespace ka {
namespace {

// A window shell that shows nothing; notifications always succeed.
class QuietShell : public WindowShell {
 public:
  void route_platform_logs() override {}
  void on_setup(std::function<Status()>) override {}
  void on_window_event(std::function<bool(const std::string&, WindowEvent)>) override {}
  void use_dispatcher(Dispatcher&) override {}
  // An empty Status means success, here and in the two methods below that return one.
  Status build(const AppSettings&) override { return {}; }
  int run_loop(std::function<void(RunEvent)>) override { return 0; }
  bool has_window(const std::string&) override { return false; }
  void show_window(const std::string&) override {}
  void unminimise_window(const std::string&) override {}
  void focus_window(const std::string&) override {}
  void hide_window(const std::string&) override {}
  Status build_tray(const TraySpec&, std::function<void(const std::string&)>) override { return {}; }
  Status notify(const std::string&, const std::string&) override { return {}; }
  void quit(int) override {}
};

// Puts the names of both tables into one set; insert reports false for a name already there, so a
// clash within a table or between the two fails and prints the name.
TEST(ServiceTable, EveryNameOnceBesideTheCoreCommands) {
  QuietShell shell;
  std::set<std::string> names;
  for (const Command& command : command_table())
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
  std::set<std::string> services;
  for (const Command& command : service_table(shell)) {
    EXPECT_TRUE(names.insert(command.name).second) << command.name;
    services.insert(command.name);
  }
  // The comparison is exact, so adding, removing or renaming a service has to be matched here; the
  // order in the table does not matter.
  EXPECT_EQ(services, (std::set<std::string>{"autostart.disable", "autostart.enable", "autostart.isEnabled",
                                             "notification.isPermissionGranted", "notification.notify",
                                             "notification.requestPermission", "shell.open"}));
}

TEST(ServiceTable, OneDispatcherAnswersCommandsServicesAndUnknownDottedNames) {
  QuietShell shell;
  std::vector<Command> table = command_table();
  // The reference is not const so that each command can be moved out of the temporary table.
  for (Command& service : service_table(shell)) table.push_back(std::move(service));
  WorkerPool pool(1);
  // Locals are destroyed in reverse order, so the dispatcher goes before the pool and the shell
  // declared above it.
  Dispatcher dispatcher(std::move(table), pool, AppHandle{});
  auto call = [&dispatcher](const std::string& name, const Json& args) {
    Reply answer;
    // The callback writes to a local that is returned right after dispatch, so this helper suits
    // only commands that reply before dispatch returns; a later reply would write to a dead
    // variable.
    dispatcher.dispatch(name, args, nullptr, [&answer](Reply reply) { answer = std::move(reply); });
    return answer;
  };
  EXPECT_EQ(call("get_manager_version", Json::object()).value, "0.4.3");
  EXPECT_EQ(call("notification.requestPermission", Json::object()).value, "granted");
  // Only the body is given, so the argument check rejects the call even though this shell's notify
  // would succeed.
  Reply bad = call("notification.notify", Json{{"body", "x"}});
  EXPECT_EQ(bad.kind, Reply::Kind::rejected);
  EXPECT_EQ(bad.error, "invalid argument 'title' for command 'notification.notify': missing");
  Reply unknown = call("shell.close", Json::object());
  EXPECT_EQ(unknown.kind, Reply::Kind::rejected);
  EXPECT_EQ(unknown.error, "unknown command 'shell.close'");
}

}  // namespace
}  // namespace ka
