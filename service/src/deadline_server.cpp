/*
 * Serves the requests of one connection in a loop, with a point in time after which waiting for
 * more input gives up. The loop waits for the first byte, sets the deadline on the stream and
 * hands the stream to the library, which reads the request and answers through it. The stream
 * keeps received bytes in its own buffer, so what is left over from one request starts the next. A
 * failed read is remembered in the stream, because the loop must end then even if the library
 * managed to answer.
 */
#include "deadline_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace ka::service {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole milliseconds, rounded down: 5 s and 500000 us give 5500 ms.
milliseconds duration_of(time_t sec, time_t usec) { return milliseconds(sec * 1000 + usec / 1000); }

// Waits for the socket to be ready, retrying interrupted waits; false on timeout or error.
bool wait_ready(socket_t sock, short events, milliseconds timeout) {
  // A fixed end point, so that interrupted waits do not start the timeout again.
  auto until = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    // poll takes a negative timeout as no limit at all, so a wait already over must become 0,
    // which still checks the socket once.
    if (left.count() < 0) left = milliseconds(0);
    pollfd entry{sock, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

void address_of(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                  NI_NUMERICHOST) == 0)
    ip = host;
  if (address.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  else if (address.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// A connection's socket whose reads give up at the current request's deadline.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, milliseconds read_timeout, milliseconds write_timeout)
      : sock_(sock), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }
  bool has_buffered() const { return begin_ < end_; }
  // A read ran out of time or failed: the library still answers 400, and the connection ends.
  bool read_failed() const { return read_failed_; }

  bool is_readable() const override { return has_buffered() || wait_readable(); }
  bool is_writable() const override { return wait_ready(sock_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      if (!wait_readable()) {
        read_failed_ = true;
        return -1;
      }
      ssize_t n;
      do {
        n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (n < 0 && errno == EINTR);
      // Zero means the peer closed its side; that also ends the connection, as no further request
      // can arrive.
      if (n <= 0) {
        read_failed_ = true;
        return n;
      }
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    // Hands out at most what is buffered: asked for 100 bytes with 30 left, it returns 30, and the
    // caller must ask again for the rest.
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
      // which ends the process by default.
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      address_of(address, length, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      address_of(address, length, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  // Each wait is the read timeout at most, and never past the deadline.
  bool wait_readable() const {
    auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    return wait_ready(sock_, POLLIN, std::min(left, read_timeout_));
  }

  socket_t sock_;
  milliseconds read_timeout_;
  milliseconds write_timeout_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::array<char, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  bool read_failed_ = false;
};

}  // namespace

void DeadlineServer::widen_backlog() {
  socket_t sock = svr_sock_;
  // Listening again on a socket that already listens changes its backlog, so this must follow the
  // bind; before that there is no socket and nothing happens.
  if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
}

// Idle time between requests is bounded by the keep-alive timeout; a stopping server ends it.
bool DeadlineServer::wait_for_request(socket_t sock) const {
  auto until = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    // Short slices let a stop be noticed within about 100 ms instead of after the whole keep-alive
    // time.
    if (wait_ready(sock, POLLIN, milliseconds(100))) return true;
    if (Clock::now() >= until) return false;
  }
  return false;
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, duration_of(read_timeout_sec_, read_timeout_usec_),
                        duration_of(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0; --left) {
    // poll cannot see bytes already taken from the socket, so a pipelined request in the buffer
    // must skip the wait.
    if (!stream.has_buffered() && !wait_for_request(sock)) break;
    stream.set_deadline(Clock::now() + deadline_);
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed || stream.read_failed()) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace ka::service
