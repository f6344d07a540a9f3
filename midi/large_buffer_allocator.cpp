#include "midi/large_buffer_allocator.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace velmora::midi {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this, the ordinary heap serves.
constexpr std::size_t kLargeBuffer = std::size_t{8} << 20;
// From this on, the block is taken in huge pages: a smaller one, such as a
// piece's share of the track, fills too little of them to make up for the
// time the system takes to find each.
constexpr std::size_t kHugeBuffer = std::size_t{64} << 20;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocateLargeBuffer(std::size_t bytes) {
  if (bytes < kLargeBuffer) {
    void* pointer = std::malloc(bytes == 0 ? 1 : bytes);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
  }
  // Mapped one huge page too long, so that the block can start on a huge-page boundary.
  const std::size_t size = MappedSize(bytes);
  void* mapping = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapping);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapping, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  if (bytes >= kHugeBuffer) ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void FreeLargeBuffer(void* pointer, std::size_t bytes) {
  if (pointer == nullptr) return;
  if (bytes < kLargeBuffer) {
    std::free(pointer);
    return;
  }
  ::munmap(pointer, MappedSize(bytes));
}

}  // namespace velmora::midi
