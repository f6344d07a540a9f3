// The small byte encodings of MIDI files: variable-length quantities, the
// 14-bit pitch-bend value and big-endian words.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace velmora::midi {

// The largest delta time a variable-length quantity of four bytes can carry.
inline constexpr std::int32_t kMaxDelta = 0x0FFFFFFF;

// The number of bytes of the variable-length quantity for `value`.
inline int VariableLengthSize(std::uint32_t value) {
  int size = 1;
  while (size < 5 && (static_cast<std::uint64_t>(value) >> (7 * size)) != 0) ++size;
  return size;
}

// The variable-length quantity for `value` packed into one word, its first
// byte lowest, so that an event can be put together and stored at once;
// `size` receives its length (1 to 5 bytes).
inline std::uint64_t VariableLengthWord(std::uint32_t value, int& size) {
  size = VariableLengthSize(value);
  std::uint64_t word = 0;
  for (int i = 0; i < size; ++i) {
    std::uint64_t group = (static_cast<std::uint64_t>(value) >> (7 * (size - 1 - i))) & 0x7F;
    if (i != size - 1) group |= 0x80;
    word |= group << (8 * i);
  }
  return word;
}

// Stores the word's first `size` bytes at `out`, in order.
inline void StoreWord(std::uint8_t* out, std::uint64_t word, int size) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, static_cast<std::size_t>(size));
}

// Appends the variable-length quantity for `value` (0..kMaxDelta) to `out`
// and returns the number of bytes written.
int AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value);

// Writes the same bytes at `out`, which has room for them; returns their number.
int WriteVariableLength(std::uint8_t* out, std::uint32_t value);

inline std::pair<std::uint8_t, std::uint8_t> PitchBendBytes(std::int16_t value) {
  const auto lsb = static_cast<std::uint8_t>(value & 0x7F);
  const auto msb = static_cast<std::uint8_t>((value / 128) & 0x7F);
  return {lsb, msb};
}
std::array<std::uint8_t, 2> BigEndianWord(std::int16_t value);
std::array<std::uint8_t, 4> BigEndianLong(std::int32_t value);

}  // namespace velmora::midi
