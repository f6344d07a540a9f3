/*
 * Holds a log's bytes either in a vector or in a guarded read-only file mapping, and shows both
 * through one pointer and size. A null mapping pointer marks the vector case. Whatever replaces
 * the content first goes through Release, which returns the object to its empty state.
 */
#include "convert/input/log_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velmora::convert {

LogBytes::LogBytes(std::vector<std::uint8_t> bytes) { *this = std::move(bytes); }

LogBytes::LogBytes(LogBytes&& other) noexcept { *this = std::move(other); }

LogBytes& LogBytes::operator=(LogBytes&& other) noexcept {
  if (this == &other) return *this;
  Release();
  const bool owned = other.mapping_ == nullptr;
  // Taken before the vector moves: after DropFront(428) the view starts 428 bytes into the vector,
  // and must do so in the new owner too.
  const std::size_t offset =
      owned && other.data_ != nullptr ? static_cast<std::size_t>(other.data_ - other.owned_.data()) : 0;
  owned_ = std::move(other.owned_);
  mapping_ = std::exchange(other.mapping_, nullptr);
  mappingSize_ = std::exchange(other.mappingSize_, 0);
  guard_ = std::move(other.guard_);
  size_ = std::exchange(other.size_, 0);
  data_ = owned ? owned_.data() + offset : other.data_;
  other.data_ = nullptr;
  return *this;
}

LogBytes& LogBytes::operator=(std::vector<std::uint8_t> bytes) {
  Release();
  owned_ = std::move(bytes);
  data_ = owned_.data();
  size_ = owned_.size();
  return *this;
}

LogBytes& LogBytes::operator=(std::initializer_list<std::uint8_t> bytes) {
  return *this = std::vector<std::uint8_t>(bytes);
}

LogBytes::~LogBytes() { Release(); }

// An empty file counts as mapped, since mmap refuses a length of zero. On failure the object is
// left empty, and the caller may still read from the descriptor.
bool LogBytes::MapFile(int fd, std::size_t size) {
  Release();
  if (size == 0) return true;
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) return false;
  if (!guard_.Guard(mapping, size, std::make_shared<InputChanges>(fd))) {
    ::munmap(mapping, size);
    return false;
  }
  ::madvise(mapping, size, MADV_SEQUENTIAL);
  mapping_ = mapping;
  mappingSize_ = size;
  data_ = static_cast<const std::uint8_t*>(mapping);
  size_ = size;
  return true;
}

void LogBytes::LetGo(std::span<const std::uint8_t> stretch) const {
  if (mapping_ == nullptr || stretch.empty()) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Only whole pages, and only of the mapping: its neighbours may still be read.
  const auto mapped = reinterpret_cast<std::uintptr_t>(mapping_);
  const std::uintptr_t from = std::max(reinterpret_cast<std::uintptr_t>(stretch.data()), mapped);
  const std::uintptr_t to = std::min(reinterpret_cast<std::uintptr_t>(stretch.data() + stretch.size()), mapped + mappingSize_);
  // Rounds the start up and the end down: with 4,096-byte pages, offsets 5,000 to 13,000 give
  // 8,192 to 12,288, one page.
  const std::uintptr_t first = (from + page - 1) / page * page, last = to / page * page;
  // The mapping is never written, so its pages can always be read again.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void LogBytes::DropFront(std::size_t count) {
  if (count > size_) count = size_;
  data_ += count;
  size_ -= count;
}

void LogBytes::clear() { Release(); }

// The guard goes first, so that no slot still names an address range the system may hand out
// again. The unmapping uses the mapping's own start, as DropFront may have moved the view.
void LogBytes::Release() {
  guard_.Release();
  if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  mappingSize_ = 0;
  std::vector<std::uint8_t>().swap(owned_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmora::convert
