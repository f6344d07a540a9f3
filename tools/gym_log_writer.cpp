/*
 * Appends GYM commands to one byte vector in the order of the calls. Frame, Fm and Psg encode
 * through a GymCommandWriter made afresh over bytes_ for each call, while Raw and Append add bytes
 * unencoded.
 */
#include "tools/gym_log_writer.h"

#include "convert/commands/gym_commands.h"

namespace velmora {

using convert::GymCommandWriter;

GymLogWriter& GymLogWriter::Frame(int count) {
  GymCommandWriter(bytes_).Frames(static_cast<std::size_t>(count));
  return *this;
}

// Any port but 0 selects the second one; reg and data keep their low 8 bits.
GymLogWriter& GymLogWriter::Fm(int port, int reg, int data) {
  GymCommandWriter(bytes_).Fm(port != 0, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data));
  return *this;
}

GymLogWriter& GymLogWriter::Psg(int data) {
  GymCommandWriter(bytes_).Psg(static_cast<std::uint8_t>(data));
  return *this;
}

GymLogWriter& GymLogWriter::Raw(std::initializer_list<int> bytes) {
  for (int b : bytes) bytes_.push_back(static_cast<std::uint8_t>(b));
  return *this;
}

GymLogWriter& GymLogWriter::Append(const std::vector<std::uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

}  // namespace velmora
