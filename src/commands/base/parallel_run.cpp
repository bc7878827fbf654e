/*
 * Hands out indices from a shared atomic counter to a small pool of threads that includes the
 * caller. first_failure builds on parallel_run: it keeps the lowest failing index in a second
 * atomic and uses it to hold back later pieces.
 */
#include "commands/base/parallel_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace ka {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

// With 8 cores, 3 pieces give 3 threads and 0 pieces give 1.
unsigned threads_for(std::size_t pieces) {
  return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(usable_cores(), pieces)));
}

void parallel_run(std::size_t count, unsigned threads, const std::function<void(unsigned, std::size_t)>& work,
                  const std::function<bool(std::size_t)>& keep_going) {
  std::atomic<std::size_t> next{0};
  auto drain = [&](unsigned slot) {
    for (std::size_t i = next++; i < count; i = next++) {
      if (keep_going(i)) work(slot, i);
    }
  };
  std::vector<std::thread> pool;
  try {
    // Slot 0 is the caller's, so 8 threads for 3 pieces start only slots 1 and 2.
    for (unsigned slot = 1; slot < threads && slot < count; ++slot) pool.emplace_back(drain, slot);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one do the rest.
  }
  drain(0);
  for (auto& thread : pool) thread.join();
}

std::optional<std::pair<std::size_t, std::string>> first_failure(
    std::size_t count, unsigned threads,
    const std::function<std::optional<std::string>(unsigned, std::size_t)>& work) {
  // Each element is written by one thread and read after the joins, so no lock is needed.
  std::vector<std::optional<std::string>> failures(count);
  std::atomic<std::size_t> lowest{count};
  parallel_run(
      count, threads,
      [&](unsigned slot, std::size_t i) {
        failures[i] = work(slot, i);
        if (!failures[i]) return;
        std::size_t seen = lowest.load();
        // Lowers the minimum: a failed exchange reloads seen, and the loop ends once a smaller
        // index is stored.
        while (i < seen && !lowest.compare_exchange_weak(seen, i)) {
        }
      },
      [&](std::size_t i) { return i < lowest.load(); });
  const std::size_t failed = lowest.load();
  if (failed == count) return std::nullopt;
  return std::pair{failed, std::move(*failures[failed])};
}

}  // namespace ka
