#pragma once
// The bytes of one download, in one mapping of anonymous memory that grows in place (the
// kernel moves page tables, not bytes), so a body of unknown length never costs a second copy.

#include <cstddef>
#include <string_view>

#include "commands/base/result.h"

namespace ka {

class PackageBuffer {
 public:
  PackageBuffer() = default;
  PackageBuffer(PackageBuffer&& other) noexcept;
  PackageBuffer& operator=(PackageBuffer&& other) noexcept;
  PackageBuffer(const PackageBuffer&) = delete;
  PackageBuffer& operator=(const PackageBuffer&) = delete;
  ~PackageBuffer();

  // Room for `bytes` in all; false when the address space cannot be had.
  bool reserve(std::size_t bytes);
  bool append(const char* data, std::size_t size);

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace ka
