// A list that grows a chunk at a time, for the many small finds of a pass
// over a large log: nothing in it is copied again as it grows, and a list
// joined onto another hands over its chunks.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace velmora::convert {

template <typename T>
class ChunkedList {
 public:
  static constexpr std::size_t kChunk = 8192;

  void push_back(const T& item) {
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) chunks_.emplace_back().reserve(kChunk);
    chunks_.back().push_back(item);
    ++size_;
  }
  // Takes every item of `other`, after this list's own.
  void Join(ChunkedList&& other) {
    for (std::vector<T>& chunk : other.chunks_) {
      if (!chunk.empty()) chunks_.push_back(std::move(chunk));
    }
    size_ += std::exchange(other.size_, 0);
    other.chunks_.clear();
  }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  std::size_t size() const { return size_; }

  template <typename F>
  void ForEach(F&& f) {
    for (std::vector<T>& chunk : chunks_)
      for (T& item : chunk) f(item);
  }
  template <typename P>
  void EraseIf(P&& erased) {
    for (std::vector<T>& chunk : chunks_) size_ -= std::erase_if(chunk, erased);
  }
  // Every item in one vector, the list left empty.
  std::vector<T> TakeAll() {
    std::vector<T> all;
    if (chunks_.size() == 1) {
      all = std::move(chunks_.front());
    } else {
      all.reserve(size_);
      for (const std::vector<T>& chunk : chunks_) all.insert(all.end(), chunk.begin(), chunk.end());
    }
    clear();
    return all;
  }
  // The list holding `items`, in one chunk.
  void Assign(std::vector<T> items) {
    clear();
    size_ = items.size();
    if (!items.empty()) chunks_.push_back(std::move(items));
  }

 private:
  std::vector<std::vector<T>> chunks_;
  std::size_t size_ = 0;
};

}  // namespace velmora::convert
