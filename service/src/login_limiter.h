#pragma once
// Counts failed sign-ins per account e-mail within a sliding window. An attempt is admitted
// before its password is checked and counts from then on, so a parallel burst cannot get more
// guesses evaluated than the limit allows.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ka::service {

class LoginLimiter {
 public:
  LoginLimiter(int attempts, std::chrono::seconds window) : attempts_(attempts), window_(window) {}

  // One admitted sign-in attempt. Unsettled at its end (an internal error), it counts neither way.
  class Attempt {
   public:
    Attempt(LoginLimiter& limiter, std::string key) : limiter_(&limiter), key_(std::move(key)) {}
    Attempt(Attempt&& other) noexcept : limiter_(other.limiter_), key_(std::move(other.key_)) {
      other.limiter_ = nullptr;
    }
    Attempt& operator=(Attempt&&) = delete;
    ~Attempt();

    void failed();     // a wrong password: counts against the address
    void succeeded();  // clears the address's failures, and only that address's

   private:
    LoginLimiter* limiter_;
    std::string key_;
  };

  // None when the address has no attempts left in the window.
  std::optional<Attempt> admit(const std::string& key);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::deque<Clock::time_point> failures;
    int pending = 0;  // admitted and not yet settled
  };
  enum class Outcome { failed, succeeded, undecided };

  void settle(const std::string& key, Outcome outcome);
  void forget_old(std::deque<Clock::time_point>& times) const;
  void sweep();

  int attempts_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  size_t next_sweep_ = 4096;  // entry count that triggers dropping idle addresses
};

}  // namespace ka::service
