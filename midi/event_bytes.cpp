/*
 * Turns numbers into the byte sequences of a MIDI file. Both variable-length writers build the
 * same packed word and differ only in where they store it.
 */
#include "midi/event_bytes.h"

namespace velmora::midi {

int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  int size = 0;
  // The word holds at most 5 bytes, so the buffer of 8 suffices. For 200 the bytes are 0x81 0x48,
  // as 200 = 1 * 128 + 72.
  const std::uint64_t word = VariableLengthWord(value, size);
  std::uint8_t bytes[8];
  StoreWord(bytes, word, size);
  out.insert(out.end(), bytes, bytes + size);
  return size;
}

int WriteVariableLength(std::uint8_t* out, std::uint32_t value) {
  int size = 0;
  const std::uint64_t word = VariableLengthWord(value, size);
  StoreWord(out, word, size);
  return size;
}

std::array<std::uint8_t, 2> BigEndianWord(std::int16_t value) {
  return {static_cast<std::uint8_t>((value / 256) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

std::array<std::uint8_t, 4> BigEndianLong(std::int32_t value) {
  return {static_cast<std::uint8_t>((value / (1 << 24)) & 0xFF), static_cast<std::uint8_t>((value / (1 << 16)) & 0xFF),
          static_cast<std::uint8_t>((value / (1 << 8)) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace velmora::midi
