#pragma once
// The server's workers: one connection per worker, with a worker started whenever none is idle,
// up to a cap. A fixed pool lets a few dozen slow or idle keep-alive connections hold every
// worker while new requests wait in the queue; past the cap connections still queue.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ka::service {

class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t max_workers) : max_workers_(max_workers) {}
  ~ConnectionPool() override;

  void enqueue(std::function<void()> job) override;
  void shutdown() override;  // finishes every queued job, then joins the workers

 private:
  void work();

  size_t max_workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace ka::service
