#pragma once
// The HTTP server with an overall deadline for reading each request's head and body. The
// library's read timeout bounds each read alone, so a client sending a header line every few
// seconds could otherwise hold its connection, and a worker, for as long as it likes.

#include <httplib.h>

#include <chrono>

namespace ka::service {

class DeadlineServer : public httplib::Server {
 public:
  // Set before the server runs; counted from a request's first byte to the end of its body.
  void set_request_deadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }

  // The library listens with a backlog of 5, which turns a burst of connections into resets.
  void widen_backlog();

 private:
  // The library's keep-alive loop, with the deadline on every request's reads.
  bool process_and_close_socket(socket_t sock) override;
  bool wait_for_request(socket_t sock) const;

  std::chrono::milliseconds deadline_{std::chrono::seconds(10)};
};

}  // namespace ka::service
