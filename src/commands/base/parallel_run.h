#pragma once
// Spreading independent pieces of blocking file work over the machine's cores.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace ka {

// The cores this process may run on (a `taskset -c 0,1` gives 2), at least 1.
unsigned usable_cores();

// How many threads to use for `pieces` pieces of work: the usable cores, never more than the
// pieces, at least 1.
unsigned threads_for(std::size_t pieces);

// Calls work(slot, i) for every i in [0, count) from `threads` threads (the caller's among
// them; slot in [0, threads) names the thread, for per-thread state) and returns when all calls
// have returned. A call for i starts only while keep_going(i) holds, so a failure can stop the
// pieces after it.
void parallel_run(std::size_t count, unsigned threads, const std::function<void(unsigned, std::size_t)>& work,
                  const std::function<bool(std::size_t)>& keep_going);

// The pieces as above, each returning its failure text or nothing. Once a piece fails, the
// pieces after it are not started; the failure of the lowest piece that failed comes back
// (with its index), as if the pieces had run one after the other.
std::optional<std::pair<std::size_t, std::string>> first_failure(
    std::size_t count, unsigned threads,
    const std::function<std::optional<std::string>(unsigned, std::size_t)>& work);

}  // namespace ka
