#pragma once
// Counts failed sign-ins per client address within a sliding window.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace ka::service {

class LoginLimiter {
 public:
  LoginLimiter(int attempts, std::chrono::seconds window) : attempts_(attempts), window_(window) {}

  bool blocked(const std::string& address);
  void record_failure(const std::string& address);
  void record_success(const std::string& address);

 private:
  void forget_old(std::deque<std::chrono::steady_clock::time_point>& times);

  int attempts_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_;
};

}  // namespace ka::service
