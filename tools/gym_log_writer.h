// Writes a GYM command stream: frame ends, YM2612 writes through either
// port, and PSG bytes. Shared by the demo song, the benchmarks and the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmora {

class GymLogWriter {
 public:
  GymLogWriter& Frame(int count = 1);
  GymLogWriter& Fm(int port, int reg, int data);
  GymLogWriter& Psg(int data);
  GymLogWriter& Raw(std::initializer_list<int> bytes);
  GymLogWriter& Append(const std::vector<std::uint8_t>& bytes);
  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace velmora
