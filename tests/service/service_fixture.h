/*
 * Gives each test its own service on a fresh data folder, plus a client to talk to it. SetUp only
 * prepares the settings; the test may change them and must then call start(), which creates the
 * server, runs it on a second thread and connects the client. The request helpers use that client,
 * so they need start() first. TearDown stops the server before it deletes the folder.
 */
#pragma once
// Runs the stand-in service in-process on a free port with a temporary data folder.

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "commands/base/json.h"
#include "server.h"
#include "service_settings.h"

namespace ka::test {

inline std::filesystem::path make_temp_dir(const char* prefix) {
  // mkdtemp writes the chosen name over the six X's in place, so they must come last and the
  // buffer must be writable. On failure the path is empty, which SetUp checks.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

class RunningService {
 public:
  explicit RunningService(ka::service::ServiceSettings settings) {
    auto created = ka::service::ServiceServer::create(std::move(settings));
    if (!created) {
      error_ = created.error();
      return;
    }
    server_ = std::move(*created);
    // The thread reads server_ through this, so server_ must be set before the thread starts and
    // stay until it is joined.
    thread_ = std::thread([this] { server_->run(); });
    // stop() only takes effect once the loop runs, so wait until it answers.
    httplib::Client client("127.0.0.1", server_->port());
    // Up to 500 tries with 10 ms pauses, so about five seconds if each try fails at once. The
    // constructor returns either way.
    for (int i = 0; i < 500; ++i) {
      if (auto res = client.Get("/api/health"); res && res->status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RunningService() { stop(); }

  // The order is fixed: end the loop, join the thread that is still inside run(), then destroy the
  // server. A second call finds no server and returns.
  void stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  bool ok() const { return server_ != nullptr; }
  const std::string& error() const { return error_; }
  // Valid only while ok() is true, because server_ is null after a failed start or a stop.
  int port() const { return server_->port(); }
  bool seeded() const { return server_->seeded(); }

 private:
  std::unique_ptr<ka::service::ServiceServer> server_;
  std::thread thread_;
  std::string error_;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = make_temp_dir("ka-service");
    ASSERT_FALSE(data_.empty());
    settings_ = ka::service::default_settings();
    // Port 0 lets the system pick a free one, so the real number is known only from port() after
    // the start.
    settings_.port = 0;
    settings_.data_dir = data_;
    settings_.quiet = true;
  }
  void TearDown() override {
    service_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_, ec);
  }

  // Starts with the settings as the test has shaped them.
  void start() {
    service_ = std::make_unique<RunningService>(settings_);
    // A failed ASSERT leaves start() only, not the test that called it.
    ASSERT_TRUE(service_->ok()) << service_->error();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    client_->set_read_timeout(30, 0);
  }
  void restart() {
    service_.reset();
    start();
  }

  httplib::Result post(const std::string& path, const Json& body, const std::string& token = "") {
    return post_raw(path, body.dump(), token);
  }
  // Sends the text as it stands, so tests can post broken JSON. An empty token means no
  // Authorization header.
  httplib::Result post_raw(const std::string& path, const std::string& body, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client_->Post(path.c_str(), headers, body, "application/json");
  }
  httplib::Result get(const std::string& path, const std::string& token = "") {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return client_->Get(path.c_str(), headers);
  }
  static Json json_of(const httplib::Result& res) { return Json::parse(res->body); }

  Json login(const std::string& email = "demo@kestrune.audio",
             const std::string& password = "kestrune-demo") {
    auto res = post("/api/auth/login", Json{{"email", email}, {"password", password}});
    if (!res || res->status != 200) return Json();
    return json_of(res);
  }
  std::string access_token() { return login().value("accessToken", ""); }

  // A URL of this server as a path and query, for the test client.
  static std::string local_path(const std::string& url) {
    auto start = url.find('/', url.find("//") + 2);
    return url.substr(start);
  }

  std::filesystem::path data_;
  ka::service::ServiceSettings settings_;
  std::unique_ptr<RunningService> service_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace ka::test
