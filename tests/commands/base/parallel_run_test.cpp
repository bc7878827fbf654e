/*
 * Checks how many threads parallel work gets and how first_failure spreads numbered pieces over
 * them and picks the error to report.
 */
#include "commands/base/parallel_run.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace ka {
namespace {

TEST(ParallelRun, ThreadsFollowTheCpusThisProcessMayUse) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
  // The test pins itself to CPUs 0 and 1, so both must be in the mask it was given.
  if (CPU_COUNT(&saved) < 2 || !CPU_ISSET(0, &saved) || !CPU_ISSET(1, &saved))
    GTEST_SKIP() << "needs CPUs 0 and 1";
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(0, &two);
  CPU_SET(1, &two);
  ASSERT_EQ(sched_setaffinity(0, sizeof(two), &two), 0);  // as `taskset -c 0,1` would
  // The checks up to the restore are EXPECT, not ASSERT, because an early return would leave later
  // tests pinned to two CPUs. The count is capped by the cores (1000 pieces give 2) and never
  // drops below 1, even for no pieces.
  EXPECT_EQ(usable_cores(), 2u);
  EXPECT_EQ(threads_for(1000), 2u);
  EXPECT_EQ(threads_for(1), 1u);
  EXPECT_EQ(threads_for(0), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
}

TEST(ParallelRun, EveryPieceRunsOnceAndTheLowestFailureWins) {
  std::vector<std::atomic<int>> runs(500);
  std::set<unsigned> slots;
  std::mutex mutex;
  auto none = first_failure(runs.size(), 4, [&](unsigned slot, size_t i) -> std::optional<std::string> {
    ++runs[i];
    // The set needs the lock; the run counts are atomic and do not.
    std::lock_guard lock(mutex);
    slots.insert(slot);
    return std::nullopt;
  });
  EXPECT_FALSE(none);
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  for (unsigned slot : slots) EXPECT_LT(slot, 4u);

  // Piece 300 fails at once, piece 120 only after a while: the earlier one is reported, and
  // pieces after 300 that had not started by then never start.
  std::atomic<int> started_after{0};
  auto failed = first_failure(1000, 4, [&](unsigned, size_t i) -> std::optional<std::string> {
    // The sleep lets another thread reach piece 300 and fail first, so the result shows that the
    // lowest index wins, not the earliest failure.
    if (i == 120) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return "piece 120";
    }
    if (i == 300) return "piece 300";
    if (i > 300) ++started_after;
    return std::nullopt;
  });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->first, 120u);
  EXPECT_EQ(failed->second, "piece 120");
  EXPECT_LT(started_after.load(), 700);
}

}  // namespace
}  // namespace ka
