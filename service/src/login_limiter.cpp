#include "login_limiter.h"

namespace ka::service {

void LoginLimiter::forget_old(std::deque<std::chrono::steady_clock::time_point>& times) {
  auto oldest = std::chrono::steady_clock::now() - window_;
  while (!times.empty() && times.front() < oldest) times.pop_front();
}

bool LoginLimiter::blocked(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(address);
  if (found == failures_.end()) return false;
  forget_old(found->second);
  if (found->second.empty()) {
    failures_.erase(found);
    return false;
  }
  return static_cast<int>(found->second.size()) >= attempts_;
}

void LoginLimiter::record_failure(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto& times = failures_[address];
  forget_old(times);
  times.push_back(std::chrono::steady_clock::now());
}

void LoginLimiter::record_success(const std::string& address) {
  std::lock_guard lock(mutex_);
  failures_.erase(address);
}

}  // namespace ka::service
