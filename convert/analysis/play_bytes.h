// The levels a play keeps as it is followed: appended a write or a block of
// writes at a time with nothing but a count to move, in a buffer that keeps
// its room from one play to the next.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace velmora::convert {

class PlayBytes {
 public:
  PlayBytes() = default;
  // A copy holds the levels only, not the room.
  PlayBytes(const PlayBytes& other) : buffer_(other.begin(), other.end()), size_(other.size_) {}
  PlayBytes& operator=(const PlayBytes& other) {
    if (this != &other) {
      buffer_.assign(other.begin(), other.end());
      size_ = other.size_;
    }
    return *this;
  }
  PlayBytes(PlayBytes&& other) noexcept : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}
  PlayBytes& operator=(PlayBytes&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::size_t size() const { return size_; }
  const std::uint8_t* begin() const { return buffer_.data(); }
  const std::uint8_t* end() const { return buffer_.data() + size_; }
  std::span<const std::uint8_t> Span() const { return {buffer_.data(), size_}; }

  void clear() { size_ = 0; }
  // Keeps the first `count` levels.
  void Truncate(std::size_t count) { size_ = std::min(size_, count); }
  void Assign(std::span<const std::uint8_t> levels) {
    size_ = 0;
    MakeRoom(levels.size());
    if (!levels.empty()) std::memcpy(buffer_.data(), levels.data(), levels.size());
    size_ = levels.size();
  }
  void push_back(std::uint8_t level) {
    if (size_ == buffer_.size()) MakeRoom(1);
    buffer_[size_++] = level;
  }
  // Eight levels, the earliest in the lowest byte.
  void AppendBlock(std::uint64_t levels) {
    if (buffer_.size() - size_ < sizeof levels) MakeRoom(sizeof levels);
    if constexpr (std::endian::native == std::endian::big) levels = __builtin_bswap64(levels);
    std::memcpy(buffer_.data() + size_, &levels, sizeof levels);
    size_ += sizeof levels;
  }

  bool operator==(const PlayBytes& other) const { return std::ranges::equal(Span(), other.Span()); }

 private:
  void MakeRoom(std::size_t more) {
    if (buffer_.size() - size_ < more) buffer_.resize(std::max({buffer_.size() * 2, size_ + more, std::size_t{256}}));
  }

  std::vector<std::uint8_t> buffer_;  // its size is the room; the levels are the first size_
  std::size_t size_ = 0;
};

}  // namespace velmora::convert
