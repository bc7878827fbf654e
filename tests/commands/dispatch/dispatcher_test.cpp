/*
 * Drives the dispatcher with a small command table, then the real command table through the CLI.
 * The call helper turns the dispatcher's callback into a plain return value: it opens channels
 * that collect progress messages, waits for the reply and hands it back. With it the tests tell
 * apart three outcomes: a value, an error from the command itself, and a call rejected before any
 * command ran. The CLI tests check how these outcomes appear as exit status, standard output and
 * standard error.
 */
#include "commands/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "commands/base/build_settings.h"
#include "commands/command_table.h"

#include "support/run_cli.h"

namespace ka {
namespace {

// The echo command stores its arguments through seen, so the vector must outlive the table. Null
// is accepted as long as echo is never run, as in the progress test.
std::vector<Command> sample_table(std::vector<Json>* seen) {
  std::vector<Command> table;
  table.push_back({"echo",
                   CommandKind::sync,
                   {arg_string("text"), arg_nullable_string("maybe")},
                   [seen](const CommandCall& call) -> Result<Json> {
                     seen->push_back(call.args);
                     return Json(call.string_arg("text"));
                   }});
  table.push_back({"boom", CommandKind::sync, {}, [](const CommandCall&) -> Result<Json> {
                     return fail("it broke: reason");
                   }});
  table.push_back(
      {"count", CommandKind::async, {arg_channel("onProgress")}, [](const CommandCall& call) -> Result<Json> {
         for (int i = 0; i < 3; ++i) call.progress(Json{{"n", i}});
         return Json(3);
       }});
  return table;
}

// Blocks until the dispatcher replies, so a command that never answers hangs the test. The promise
// is a local captured by reference, which works because this function does not return before the
// reply is in. A second reply would make set_value throw.
Reply call(Dispatcher& dispatcher, const std::string& name, const Json& args,
           std::vector<Json>* messages = nullptr) {
  std::promise<Reply> promise;
  ChannelOpener opener = [messages](const Json* value) -> std::optional<Channel> {
    // Only an object with a "__channel" key opens a channel. A missing argument arrives as a null
    // pointer and gives no channel, which the dispatcher reports as "expected a channel".
    if (value == nullptr || !value->is_object() || !value->contains("__channel")) return std::nullopt;
    return Channel([messages](const Json& m) {
      // No lock is needed: the messages are added before the reply, and the promise passes them on
      // to the waiting thread.
      if (messages) messages->push_back(m);
    });
  };
  dispatcher.dispatch(name, args, opener, [&](Reply r) { promise.set_value(std::move(r)); });
  return promise.get_future().get();
}

TEST(Dispatcher, RunsSyncCommandsAndPassesErrorsUnchanged) {
  std::vector<Json> seen;
  WorkerPool pool(2);
  Dispatcher dispatcher(sample_table(&seen), pool, AppHandle{});

  // The nullable argument "maybe" is left out here and the call still succeeds, whereas a missing
  // "text" is rejected in the next test.
  Reply ok = call(dispatcher, "echo", {{"text", "hi"}});
  EXPECT_EQ(ok.kind, Reply::Kind::ok);
  EXPECT_EQ(ok.value, "hi");

  Reply failed = call(dispatcher, "boom", Json::object());
  // An error returned by the command has its own kind and keeps its text, with no command name put
  // in front.
  EXPECT_EQ(failed.kind, Reply::Kind::command_failed);
  EXPECT_EQ(failed.error, "it broke: reason");
}

TEST(Dispatcher, RejectsBadCallsBeforeTheCommandRuns) {
  std::vector<Json> seen;
  WorkerPool pool(1);
  Dispatcher dispatcher(sample_table(&seen), pool, AppHandle{});
  // Names are case-sensitive, and a missing argument gets a different message from one that is
  // null or of the wrong type.
  struct Case {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"Echo", Json::object(), "unknown command 'Echo'"},
      {"echo", Json::object(), "invalid argument 'text' for command 'echo': missing"},
      {"echo", {{"text", 5}}, "invalid argument 'text' for command 'echo': expected a string, got a number"},
      {"echo",
       {{"text", nullptr}},
       "invalid argument 'text' for command 'echo': expected a string, got null"},
      {"echo",
       {{"text", "a"}, {"maybe", true}},
       "invalid argument 'maybe' for command 'echo': expected a string or null, got a boolean"},
      {"echo", Json::array(), "arguments of command 'echo' must be a JSON object"},
      {"count", Json::object(), "invalid argument 'onProgress' for command 'count': expected a channel"},
  };
  for (const auto& c : cases) {
    Reply reply = call(dispatcher, c.name, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::rejected) << c.name << " " << c.args.dump();
    EXPECT_EQ(reply.error, c.error);
  }
  // The echo command records each call it gets, so an empty list shows that no rejected call
  // reached it.
  EXPECT_TRUE(seen.empty());
}

TEST(Dispatcher, AsyncCommandsSendProgressInOrderBeforeTheAnswer) {
  // With four workers, the order of the messages cannot come from there being only one thread.
  WorkerPool pool(4);
  Dispatcher dispatcher(sample_table(nullptr), pool, AppHandle{});
  std::vector<Json> messages;
  Reply reply = call(dispatcher, "count", {{"onProgress", {{"__channel", 1}}}}, &messages);
  EXPECT_EQ(reply.value, 3);
  ASSERT_EQ(messages.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(messages[i]["n"], i);
}

TEST(Cli, ReportsResultsFailuresAndRejections) {
  // Results are printed as JSON, so a string appears in quotes, followed by a newline. The
  // arguments may be left out or given as "{}", as in the next call.
  auto version = test::run_cli({"invoke", "get_manager_version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "\"0.4.3\"\n");

  auto platform = test::run_cli({"invoke", "get_current_platform", "{}"});
  EXPECT_EQ(platform.out, "\"macos-arm64\"\n");

  auto unknown = test::run_cli({"invoke", "no_such_command"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'no_such_command'"), std::string::npos);
  // The platform services belong to the window; the CLI runs the core's commands only.
  auto service = test::run_cli({"invoke", "shell.open", R"({"url":"https://kestrune.example/"})"});
  EXPECT_EQ(service.status, 2);
  EXPECT_NE(service.err.find("unknown command 'shell.open'"), std::string::npos);

  // Arguments that cannot be parsed count as a rejected call: status 2 and nothing on standard
  // output.
  auto bad_json = test::run_cli({"invoke", "get_manager_version", "{nope"});
  EXPECT_EQ(bad_json.status, 2);
  EXPECT_TRUE(bad_json.out.empty());

  auto usage = test::run_cli({"run"});
  EXPECT_EQ(usage.status, 2);
}

TEST(Cli, HelpVersionAndTheCommandList) {
  for (const char* flag : {"--help", "-h"}) {
    auto help = test::run_cli({flag});
    EXPECT_EQ(help.status, 0) << flag;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(help.out.rfind("usage: kestrune-cli invoke COMMAND [ARGS_JSON]\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
  }
  auto version = test::run_cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kestrune-cli ") + settings::manager_version + "\n");

  auto list = test::run_cli({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  // The set drops repeated lines, so its size equals the table's only if each command has a
  // distinct line of its own.
  std::set<std::string> lines;
  std::istringstream in(list.out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines.size(), command_table().size());
  for (const char* expected :
       {"get_current_platform (sync)", "show_in_folder (sync) path: string",
        "set_custom_install_paths (sync) vst3Path: string or null, auPath: string or null",
        "download_and_install_plugin (async) url: string, expectedSha256: string, filename: string, "
        "pluginSlug: string, onProgress: channel"})
    EXPECT_TRUE(lines.count(expected)) << expected << "\n" << list.out;
}

}  // namespace
}  // namespace ka
