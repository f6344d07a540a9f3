// An allocator for the track buffer: large blocks come straight from the
// system in huge pages, so that filling hundreds of MiB of events does not
// stop at every 4 KiB page on its first touch.
#pragma once

#include <cstddef>
#include <new>

namespace velmora::midi {

void* AllocateLargeBuffer(std::size_t bytes);
void FreeLargeBuffer(void* pointer, std::size_t bytes);

template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) {}  // NOLINT: allocators convert implicitly
  T* allocate(std::size_t count) { return static_cast<T*>(AllocateLargeBuffer(count * sizeof(T))); }
  void deallocate(T* pointer, std::size_t count) { FreeLargeBuffer(pointer, count * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const {
    return true;
  }
};

}  // namespace velmora::midi
