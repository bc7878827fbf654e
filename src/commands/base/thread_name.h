#pragma once
// The core names its own threads; the panic logger reads the name back.

#include <string>

namespace ka {

// Sets the calling thread's name (also for debuggers, truncated there to 15 bytes).
void set_thread_name(const std::string& name);

// The name given by set_thread_name, or "unnamed". Safe to call from a signal handler.
const char* current_thread_name();

}  // namespace ka
