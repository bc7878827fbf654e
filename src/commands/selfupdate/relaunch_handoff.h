#pragma once
// A manager started by its own self-update is told, through the environment, which process it
// replaces. It waits for that one to end before claiming the single-instance name, or it would
// hand itself over to the old instance that is about to exit, and no manager would remain.

#include <chrono>

namespace ka {

// Reads and clears the environment entry (so children do not inherit it) and waits, polling,
// until that process is gone or the limit has passed. True when nothing is left to wait for.
// Call it before any other thread starts.
bool wait_for_replaced_instance(std::chrono::milliseconds limit);

}  // namespace ka
