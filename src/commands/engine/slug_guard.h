#pragma once
// Keeps work on one key from overlapping (a plug-in slug here; bundle_lock uses it per
// destination path): installs of the same slug queue behind each
// other, an uninstall refuses while an install of its slug runs. Different slugs never wait.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace ka {

class SlugGuard {
 public:
  class Lease {
   public:
    Lease(SlugGuard& guard, std::string slug) : guard_(&guard), slug_(std::move(slug)) {}
    Lease(Lease&& other) noexcept
        : guard_(std::exchange(other.guard_, nullptr)), slug_(std::move(other.slug_)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (guard_) guard_->release(slug_);
    }

   private:
    SlugGuard* guard_;
    std::string slug_;
  };

  // Blocks until no other holder works on slug.
  Lease wait_for(const std::string& slug);
  // Nothing when slug is busy.
  std::optional<Lease> try_take(const std::string& slug);

  bool busy(const std::string& slug);

 private:
  void release(const std::string& slug);

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string, std::less<>> busy_;
};

// The one guard shared by the install and uninstall commands.
SlugGuard& plugin_slug_guard();

}  // namespace ka
