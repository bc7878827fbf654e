// The worker pool under load: tasks posted from many threads at once all run, on worker
// threads, and the pool's end waits for what is queued. Run under ThreadSanitizer by
// `make test-tsan`.

#include "commands/dispatch/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/base/thread_name.h"

namespace {

TEST(WorkerPool, RunsEveryTaskPostedFromManyThreadsBeforeItEnds) {
  constexpr int posters = 8;
  constexpr int per_poster = 500;
  std::atomic<int> ran{0};
  std::mutex names_mutex;
  std::set<std::string> names;
  {
    ka::WorkerPool pool(4);
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < per_poster; ++i) {
          pool.post([&] {
            ran.fetch_add(1, std::memory_order_relaxed);
            std::lock_guard lock(names_mutex);
            names.insert(ka::current_thread_name());
          });
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }  // the pool's end drains the queue
  EXPECT_EQ(ran.load(), posters * per_poster);
  for (const auto& name : names) EXPECT_EQ(name.rfind("ka-worker-", 0), 0u) << name;
}

TEST(WorkerPool, TasksMayPostMoreTasks) {
  std::atomic<int> ran{0};
  {
    ka::WorkerPool pool(2);
    for (int i = 0; i < 50; ++i) {
      pool.post([&] {
        ran.fetch_add(1);
        pool.post([&] { ran.fetch_add(1); });
      });
    }
    while (ran.load() < 100) std::this_thread::yield();
  }
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
