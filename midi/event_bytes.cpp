#include "midi/event_bytes.h"

#include <bit>
#include <cstring>

namespace velmora::midi {

std::uint64_t VariableLengthWord(std::uint32_t value, int& size) {
  size = VariableLengthSize(value);
  std::uint64_t word = 0;
  for (int i = 0; i < size; ++i) {
    std::uint64_t group = (static_cast<std::uint64_t>(value) >> (7 * (size - 1 - i))) & 0x7F;
    if (i != size - 1) group |= 0x80;
    word |= group << (8 * i);
  }
  return word;
}

void StoreWord(std::uint8_t* out, std::uint64_t word, int size) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, static_cast<std::size_t>(size));
}

int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  int size = 0;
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

std::pair<std::uint8_t, std::uint8_t> PitchBendBytes(std::int16_t value) {
  const auto lsb = static_cast<std::uint8_t>(value & 0x7F);
  const auto msb = static_cast<std::uint8_t>((value / 128) & 0x7F);
  return {lsb, msb};
}

std::array<std::uint8_t, 2> BigEndianWord(std::int16_t value) {
  return {static_cast<std::uint8_t>((value / 256) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

std::array<std::uint8_t, 4> BigEndianLong(std::int32_t value) {
  return {static_cast<std::uint8_t>((value / (1 << 24)) & 0xFF), static_cast<std::uint8_t>((value / (1 << 16)) & 0xFF),
          static_cast<std::uint8_t>((value / (1 << 8)) & 0xFF), static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace velmora::midi
