// Slow clients against the real service on loopback: they are cut at the read deadline and
// do not keep other requests waiting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>

#include "service_fixture.h"

namespace ka::test {
namespace {

class SlowClients : public ServiceTest {};

int connect_to(int port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

bool send_text(int sock, const std::string& text) {
  return send(sock, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// True once the server has closed its side: reading what it sent ends in the end or an error.
bool closed_by_server(int sock) {
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

TEST_F(SlowClients, AreCutAtTheDeadlineWhileOthersAreServed) {
  settings_.request_deadline_seconds = 1;
  start();
  // Half dribble their head, half send a head and then dribble the body.
  constexpr int kSlow = 40;
  std::vector<int> socks;
  for (int i = 0; i < kSlow; ++i) {
    int sock = connect_to(service_->port());
    ASSERT_GE(sock, 0);
    std::string start = i % 2 == 0 ? "GET /api/health HTTP/1.1\r\nHost: x\r\n"
                                   : "POST /api/auth/login HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{";
    ASSERT_TRUE(send_text(sock, start));
    socks.push_back(sock);
  }
  std::atomic<bool> dribbling = true;
  std::thread dribbler([&] {
    for (int round = 0; dribbling && round < 200; ++round) {
      for (size_t i = 0; i < socks.size(); ++i) send_text(socks[i], i % 2 == 0 ? "X-Slow: 1\r\n" : " ");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });

  auto asked = std::chrono::steady_clock::now();
  auto probe = get("/api/health");
  auto waited = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 200);
  std::cout << "health probe with " << kSlow
            << " slow clients: " << std::chrono::duration<double, std::milli>(waited).count() << " ms"
            << std::endl;

  // Every slow client is dropped, though it never stopped sending.
  std::vector<bool> closed(socks.size(), false);
  for (int round = 0; round < 150 && std::count(closed.begin(), closed.end(), false) > 0; ++round) {
    for (size_t i = 0; i < socks.size(); ++i)
      if (!closed[i]) closed[i] = closed_by_server(socks[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  dribbling = false;
  dribbler.join();
  EXPECT_EQ(std::count(closed.begin(), closed.end(), true), kSlow);
  for (int sock : socks) close(sock);
}

// One answer read from the socket: the head, then as many body bytes as it announces.
std::string read_answer(int sock) {
  std::string received;
  char buffer[4096];
  for (;;) {
    auto head_end = received.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      auto length_at = received.find("Content-Length: ");
      size_t length = length_at < head_end ? std::stoul(received.substr(length_at + 16)) : 0;
      if (received.size() >= head_end + 4 + length) return received.substr(0, head_end + 4 + length);
    }
    ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n <= 0) return received;
    received.append(buffer, static_cast<size_t>(n));
  }
}

// The deadline runs from a request's first byte: a kept-alive connection may sit idle for
// longer than that between requests.
TEST_F(SlowClients, AKeptAliveConnectionMayIdleLongerThanTheDeadline) {
  settings_.request_deadline_seconds = 1;
  start();
  int sock = connect_to(service_->port());
  ASSERT_GE(sock, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(send_text(sock, "GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n")) << i;
    std::string answer = read_answer(sock);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << i << ": " << answer;
    EXPECT_NE(answer.find(R"({"ok":true})"), std::string::npos) << i << ": " << answer;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  close(sock);
}

}  // namespace
}  // namespace ka::test
