#include "commands/base/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace ka {
namespace {
// A fixed buffer, so a signal handler can read it without allocating.
thread_local char name_buffer[64] = {0};
}  // namespace

void set_thread_name(const std::string& name) {
  std::strncpy(name_buffer, name.c_str(), sizeof(name_buffer) - 1);
  name_buffer[sizeof(name_buffer) - 1] = '\0';
  std::string short_name = name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
}

const char* current_thread_name() { return name_buffer[0] != '\0' ? name_buffer : "unnamed"; }

}  // namespace ka
