/*
 * Holds the busy slugs in one set under a mutex; wait_for and try_take add a slug, and the Lease
 * they return calls release when destroyed.
 */
#include "commands/engine/slug_guard.h"

namespace ka {

SlugGuard::Lease SlugGuard::wait_for(const std::string& slug) {
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return !busy_.contains(slug); });
  busy_.insert(slug);
  return Lease(*this, slug);
}

std::optional<SlugGuard::Lease> SlugGuard::try_take(const std::string& slug) {
  std::lock_guard lock(mutex_);
  if (busy_.contains(slug)) return std::nullopt;
  busy_.insert(slug);
  return Lease(*this, slug);
}

bool SlugGuard::busy(const std::string& slug) {
  std::lock_guard lock(mutex_);
  return busy_.contains(slug);
}

void SlugGuard::release(const std::string& slug) {
  {
    std::lock_guard lock(mutex_);
    busy_.erase(slug);
  }
  // Waiters for different slugs share this condition, so waking just one might pick a thread whose
  // slug is still busy.
  released_.notify_all();
}

SlugGuard& plugin_slug_guard() {
  static SlugGuard guard;
  return guard;
}

}  // namespace ka
