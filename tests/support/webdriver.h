/*
 * Drives a browser session over HTTP on the loopback address. Constructing a WebDriver picks a
 * port, launches the driver process on it, waits for an answer and opens a session, whose id then
 * prefixes the path of each later command. Commands go through post(), which turns a failure into
 * an exception, so callers get only the JSON of a successful reply.
 */
#pragma once
// Just enough of a W3C WebDriver client to drive the real window through WebKitWebDriver.

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "support/desktop.h"

namespace ka::test {

inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroing leaves sin_port at 0, which asks the kernel to pick an unused port; getsockname then
  // reads back its choice.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // Releases the port so that the driver can bind it.
  close(fd);
  return ntohs(address.sin_port);
}

class WebDriver {
 public:
  // Starts the driver and a session that launches binary with "--automation".
  WebDriver(const std::string& binary, const Env& env, const std::filesystem::path& output)
      : port_(free_port()),
        driver_({"WebKitWebDriver", "--port=" + std::to_string(port_)}, env, output),
        client_("127.0.0.1", port_) {
    client_.set_read_timeout(120, 0);
    // A reply with any HTTP status counts as started; only a failed connection or exchange keeps
    // the wait going.
    if (!wait_until([this] { return client_.Get("/status") != nullptr; }))
      throw std::runtime_error("WebKitWebDriver did not start");
    nlohmann::json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "kestrune-manager"},
            {"webkitgtk:browserOptions", {{"binary", binary}, {"args", {"--automation"}}}}}}}}};
    auto session = post("/session", capabilities);
    session_ = session.at("value").at("sessionId").get<std::string>();
  }
  ~WebDriver() {
    if (!session_.empty()) client_.Delete("/session/" + session_);
  }

  // Runs an async script: its last argument is the callback that ends it.
  nlohmann::json execute_async(const std::string& script, nlohmann::json args = nlohmann::json::array()) {
    return post("/session/" + session_ + "/execute/async", {{"script", script}, {"args", args}}).at("value");
  }
  nlohmann::json execute(const std::string& script, nlohmann::json args = nlohmann::json::array()) {
    return post("/session/" + session_ + "/execute/sync", {{"script", script}, {"args", args}}).at("value");
  }
  void click(const std::string& css) {
    auto found =
        post("/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css}}).at("value");
    // The reply is an object holding the element id under a key fixed by the standard; taking the
    // first value avoids spelling that key out.
    std::string element = found.begin().value().get<std::string>();
    post("/session/" + session_ + "/element/" + element + "/click", nlohmann::json::object());
  }
  // Later scripts run in the frame of this iframe element; switch_to_top comes back.
  void switch_to_frame(const std::string& css) {
    auto found =
        post("/session/" + session_ + "/element", {{"using", "css selector"}, {"value", css}}).at("value");
    // Unlike the click path, this needs the whole element object, not just its id string.
    post("/session/" + session_ + "/frame", {{"id", found}});
  }
  void switch_to_top() { post("/session/" + session_ + "/frame", {{"id", nullptr}}); }
  void end_session() {
    client_.Delete("/session/" + session_);
    // An empty id tells the destructor that there is no session left to delete.
    session_.clear();
  }

 private:
  nlohmann::json post(const std::string& path, const nlohmann::json& body) {
    auto response = client_.Post(path, body.dump(), "application/json");
    if (!response) throw std::runtime_error("no answer from WebKitWebDriver for " + path);
    // With exceptions off, malformed JSON gives a discarded value, so the check below can report
    // the path and raw body.
    auto value = nlohmann::json::parse(response->body, nullptr, false);
    if (response->status != 200 || value.is_discarded())
      throw std::runtime_error("WebDriver " + path + " failed: " + response->body);
    return value;
  }

  // Declared first because members initialise in this order, and both driver_ and client_ are
  // built from port_.
  int port_;
  Process driver_;
  httplib::Client client_;
  std::string session_;
};

}  // namespace ka::test
