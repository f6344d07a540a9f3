#include "tools/gym_log_writer.h"

namespace velmora {

GymLogWriter& GymLogWriter::Frame(int count) {
  bytes_.resize(bytes_.size() + static_cast<std::size_t>(count), std::uint8_t{0x00});
  return *this;
}

GymLogWriter& GymLogWriter::Fm(int port, int reg, int data) { return Raw({port == 0 ? 0x01 : 0x02, reg, data}); }

GymLogWriter& GymLogWriter::Psg(int data) { return Raw({0x03, data}); }

GymLogWriter& GymLogWriter::Raw(std::initializer_list<int> bytes) {
  for (int b : bytes) bytes_.push_back(static_cast<std::uint8_t>(b));
  return *this;
}

GymLogWriter& GymLogWriter::Append(const std::vector<std::uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace velmora
