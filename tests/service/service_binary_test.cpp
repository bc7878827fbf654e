// The real kestrune-service executable: start-up, settings file, admin commands, clean stop.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "service_fixture.h"
#include "support/run_cli.h"

namespace ka::test {
namespace {

class ServiceBinary : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("ka-service-bin"); }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Starts the server and waits for its "listening on" line; gives the port.
  int start(const std::vector<std::string>& args) {
    out_ = dir_ / "stdout.txt";
    pid_ = fork();
    if (pid_ == 0) {
      freopen(out_.c_str(), "w", stdout);
      std::vector<char*> argv{const_cast<char*>(KA_SERVICE_PATH)};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(KA_SERVICE_PATH, argv.data());
      _exit(127);
    }
    std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 1000; ++i) {
      std::smatch match;
      std::string text = slurp(out_.string());
      if (std::regex_search(text, match, listening)) return std::stoi(match[1]);
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return 0;
      }
      usleep(10000);
    }
    return 0;
  }

  int stop_with(int signal_number) {
    kill(pid_, signal_number);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  CliRun admin(const std::vector<std::string>& args) {
    std::string command = shell_quote(KA_SERVICE_PATH);
    for (const auto& arg : args) command += " " + shell_quote(arg);
    CliRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
  }

  std::filesystem::path dir_;
  std::filesystem::path out_;
  pid_t pid_ = 0;
};

TEST_F(ServiceBinary, StartsSeededTakesAdminRepliesAndStopsCleanly) {
  auto settings = dir_ / "settings.json";
  std::ofstream(settings)
      << R"({"data": "data", "faults": {"failRoutes": [{"path": "/api/plugins/manager-version", "status": 502}]}})";
  int port = start({"--settings", settings.string(), "--port", "0"});
  ASSERT_GT(port, 0) << slurp(out_.string());
  std::string banner = slurp(out_.string());
  EXPECT_NE(banner.find("demo account: demo@kestrune.audio / kestrune-demo"), std::string::npos) << banner;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "service.sqlite3"));  // relative to the settings file

  httplib::Client client("127.0.0.1", port);
  auto login = client.Post("/api/auth/login", R"({"email":"demo@kestrune.audio","password":"kestrune-demo"})",
                           "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  std::string token = Json::parse(login->body)["accessToken"];
  EXPECT_EQ(client.Get("/api/plugins/manager-version")->status, 502);

  // The admin command works on the data of the running server.
  auto replied =
      admin({"--data", (dir_ / "data").string(), "reply", "1001", "We found it: a fix is on its way."});
  EXPECT_EQ(replied.status, 0) << replied.out;
  auto tickets = client.Get("/api/support", httplib::Headers{{"Authorization", "Bearer " + token}});
  Json listed = Json::parse(tickets->body)["tickets"];
  for (const auto& t : listed)
    if (t["id"] == "1001") EXPECT_EQ(t["status"], "waiting");

  EXPECT_EQ(stop_with(SIGTERM), 0);
}

TEST_F(ServiceBinary, BadOptionsAndSettingsAreRefusedWithTheReason) {
  auto typo = dir_ / "typo.json";
  std::ofstream(typo) << R"({"faults": {"wrongDigests": true}})";
  auto broken = dir_ / "broken.json";
  std::ofstream(broken) << "{";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--port", "http"}, 2, "invalid --port"},
      {{"--fail-route", "/x"}, 2, "PATH=STATUS"},
      {{"--expire-tokens", "soon"}, 2, "none, login or all"},
      {{"--frobnicate"}, 2, "unknown option: --frobnicate"},
      {{"--settings", typo.string()}, 2, "unknown settings key: faults.wrongDigests"},
      {{"--settings", broken.string()}, 2, "failed to parse settings file"},
      {{"--data", (dir_ / "d").string(), "reply", "1001"}, 1, "usage: reply TICKET_ID TEXT"},
      {{"--data", (dir_ / "d").string(), "dance"}, 1, "unknown command: dance"},
      {{"--version"}, 0, "kestrune-service 0.4.3\n"},
  };
  for (const auto& c : cases) {
    auto run = admin(c.args);
    EXPECT_EQ(run.status, c.status) << c.says << ": " << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
  }
}

TEST_F(ServiceBinary, ASecondServiceOnATakenPortIsRefused) {
  int port = start({"--data", (dir_ / "first").string(), "--port", "0"});
  ASSERT_GT(port, 0) << slurp(out_.string());
  // Sharing the port would split the requests between two data folders.
  auto second = admin({"--data", (dir_ / "second").string(), "--port", std::to_string(port)});
  EXPECT_NE(second.status, 0) << second.out;
  EXPECT_NE(second.out.find("(is it in use?)"), std::string::npos) << second.out;
  EXPECT_EQ(stop_with(SIGTERM), 0);
}

}  // namespace
}  // namespace ka::test
