/*
 * Limits sign-in attempts by counting, for each key, recent failures plus attempts still open.
 * admit reserves a place and hands out an Attempt; settling it, at the latest in its destructor,
 * gives the place back and records the outcome. The mutex guards the table, and sweep and
 * forget_old expect the caller to hold it.
 */
#include "login_limiter.h"

namespace ka::service {

LoginLimiter::Attempt::~Attempt() {
  if (limiter_) limiter_->settle(key_, Outcome::undecided);
}

void LoginLimiter::Attempt::failed() {
  if (limiter_) limiter_->settle(key_, Outcome::failed);
  limiter_ = nullptr;
}

void LoginLimiter::Attempt::succeeded() {
  if (limiter_) limiter_->settle(key_, Outcome::succeeded);
  limiter_ = nullptr;
}

void LoginLimiter::forget_old(std::deque<Clock::time_point>& times) const {
  auto oldest = Clock::now() - window_;
  while (!times.empty() && times.front() < oldest) times.pop_front();
}

// Addresses guessed once and never again would otherwise stay for ever.
void LoginLimiter::sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    forget_old(it->second.failures);
    if (it->second.failures.empty() && it->second.pending == 0)
      it = entries_.erase(it);
    else
      ++it;
  }
  // Doubling keeps sweeps rare when many entries survive: 5000 left puts the next at 10000, 100
  // left puts it at 4096.
  next_sweep_ = std::max<size_t>(4096, entries_.size() * 2);
}

std::optional<LoginLimiter::Attempt> LoginLimiter::admit(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= next_sweep_) sweep();
  auto& entry = entries_[key];
  forget_old(entry.failures);
  if (static_cast<int>(entry.failures.size()) + entry.pending >= attempts_) return std::nullopt;
  ++entry.pending;
  // Moving into the optional clears the temporary's limiter_; otherwise its destructor would
  // settle and lock mutex_ a second time here.
  return Attempt(*this, key);
}

void LoginLimiter::settle(const std::string& key, Outcome outcome) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key);
  if (found == entries_.end()) return;
  auto& entry = found->second;
  if (entry.pending > 0) --entry.pending;
  if (outcome == Outcome::failed) entry.failures.push_back(Clock::now());
  if (outcome == Outcome::succeeded) entry.failures.clear();
  if (entry.failures.empty() && entry.pending == 0) entries_.erase(found);
}

}  // namespace ka::service
