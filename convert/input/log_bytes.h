// The bytes of a loaded log: either held in memory or mapped from the file,
// so that a large log is scanned where the system already keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "convert/input/mapped_input_guard.h"

namespace velmora::convert {

class LogBytes {
 public:
  LogBytes() = default;
  LogBytes(std::vector<std::uint8_t> bytes);  // NOLINT: a vector is a log's bytes
  LogBytes(LogBytes&& other) noexcept;
  LogBytes& operator=(LogBytes&& other) noexcept;
  LogBytes& operator=(std::vector<std::uint8_t> bytes);
  LogBytes& operator=(std::initializer_list<std::uint8_t> bytes);
  LogBytes(const LogBytes&) = delete;
  LogBytes& operator=(const LogBytes&) = delete;
  ~LogBytes();

  // Maps `size` bytes of the open file `fd` read-only; false when it cannot.
  // Should the file be cut short meanwhile, the bytes past its end read as
  // zeros and its changes say so.
  bool MapFile(int fd, std::size_t size);
  // What tells whether the mapped file changed while it was read; none for
  // bytes in memory.
  std::shared_ptr<const InputChanges> Changes() const { return guard_.Changes(); }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t index) const { return data_[index]; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }

  // Lets the system drop the memory of a stretch of a mapped log that has
  // been read; read again, it comes back from the file. Bytes held in memory
  // stay as they are.
  void LetGo(std::span<const std::uint8_t> stretch) const;

  // Leaves out the first `count` bytes (a header), without copying the rest.
  void DropFront(std::size_t count);
  // Releases the bytes.
  void clear();

 private:
  void Release();

  std::vector<std::uint8_t> owned_;
  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  MappedInputGuard guard_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmora::convert
