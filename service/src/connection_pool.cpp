/*
 * Runs queued jobs on threads started as demand needs them; enqueue, work and shutdown share the
 * queue, the idle count and the stop flag under one mutex.
 */
#include "connection_pool.h"

namespace ka::service {

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Compared with the queue, not with zero, since a woken worker counts as idle until it runs:
    // one idle worker and two jobs start a second.
    if (idle_ < jobs_.size() && workers_.size() < max_workers_ && !stopping_)
      workers_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void ConnectionPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& worker : workers) worker.join();
}

}  // namespace ka::service
