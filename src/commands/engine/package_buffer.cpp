/*
 * Keeps one private mapping that append fills and reserve enlarges, with moves and the destructor
 * handing it over or unmapping it. data_ and capacity_ must describe the same mapping, as munmap
 * and mremap need its real length.
 */
#include "commands/engine/package_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ka {
namespace {

constexpr std::size_t first_capacity = std::size_t{8} << 20;

// Rounds up to whole pages: 4096 stays 4096, 4097 becomes 8192.
std::size_t page_rounded(std::size_t bytes) {
  constexpr std::size_t page = 4096;
  return (bytes + page - 1) / page * page;
}

}  // namespace

PackageBuffer::PackageBuffer(PackageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

PackageBuffer& PackageBuffer::operator=(PackageBuffer&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

PackageBuffer::~PackageBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

bool PackageBuffer::reserve(std::size_t bytes) {
  if (bytes <= capacity_) return true;
  const std::size_t wanted = page_rounded(bytes);
  // Untouched pages take no memory, so the mapping may be larger than the body will be.
  void* grown = data_ == nullptr ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                                 : ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  // On failure the old mapping and the fields are untouched, so the bytes held so far stay
  // readable.
  if (grown == MAP_FAILED) return false;
  // mremap may have moved the mapping, so a view() taken earlier no longer points at the data.
  data_ = static_cast<char*>(grown);
  capacity_ = wanted;
  return true;
}

bool PackageBuffer::append(const char* data, std::size_t size) {
  if (size == 0) return true;
  // Doubling keeps remaps few when the length is unknown: the first small append maps 8 MiB, and
  // outgrowing that maps 16 MiB.
  if (size_ + size > capacity_ && !reserve(std::max({size_ + size, capacity_ * 2, first_capacity})))
    return false;
  std::memcpy(data_ + size_, data, size);
  size_ += size;
  return true;
}

}  // namespace ka
