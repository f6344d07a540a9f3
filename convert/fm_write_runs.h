// Runs of YM2612 writes that make no event, passed over many at a time:
// the bulk of a game's log is DAC samples written one after another.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/conversion.h"

namespace velmora::convert {

// Eight writes through port 0 in three words: a run of one register (DAC
// samples) or of two in turn (a sample, then the DAC enable or a timer
// register, over and over). Where each word holds the command bytes, where
// it holds the register of the first write of a pair and of the second.
struct WriteBlock {
  std::uint64_t Commands[3];
  std::uint64_t FirstRegister[3];
  std::uint64_t SecondRegister[3];
  std::uint64_t Fixed[3];
};

constexpr WriteBlock MakeWriteBlock() {
  WriteBlock block{};
  for (int i = 0; i < 24; ++i) {
    const int word = i / 8, shift = 8 * (i % 8);
    if (i % 3 == 0) block.Commands[word] |= std::uint64_t{0x01} << shift;
    if (i % 6 == 1) block.FirstRegister[word] |= std::uint64_t{0x01} << shift;
    if (i % 6 == 4) block.SecondRegister[word] |= std::uint64_t{0x01} << shift;
    if (i % 3 != 2) block.Fixed[word] |= std::uint64_t{0xFF} << shift;
  }
  return block;
}

constexpr WriteBlock kWriteBlock = MakeWriteBlock();

inline std::uint64_t LoadWord(const std::uint8_t* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The three words of a block whose writes go to `first` and `second` in turn.
struct WriteBlockWords {
  std::uint64_t Words[3];
};

constexpr WriteBlockWords BlockOfWrites(std::uint64_t first, std::uint64_t second) {
  WriteBlockWords block{};
  for (int w = 0; w < 3; ++w) {
    block.Words[w] = kWriteBlock.Commands[w] | first * kWriteBlock.FirstRegister[w] | second * kWriteBlock.SecondRegister[w];
  }
  return block;
}

// Whether the 24 bytes at `at` are that block, whatever data the writes carry.
inline bool IsBlockOfWrites(const std::uint8_t* at, const WriteBlockWords& block) {
  return (((LoadWord(at) ^ block.Words[0]) & kWriteBlock.Fixed[0]) |
          ((LoadWord(at + 8) ^ block.Words[1]) & kWriteBlock.Fixed[1]) |
          ((LoadWord(at + 16) ^ block.Words[2]) & kWriteBlock.Fixed[2])) == 0;
}

// Passes over what makes no event: consecutive complete YM2612 writes to
// registers no handler reads (a game's DAC samples come in long runs of
// them) with the frame ends between them, counted into `frames`, and the DAC
// enable writes among them, which only set `dacEnabled` (assigned the last
// one's bit, as a bool): some drivers write it, or a timer register, between
// every two samples.
template <typename DacEnable>
inline std::int64_t SkipUnhandledFmWrites(const std::uint8_t* bytes, std::int64_t position, std::int64_t last,
                                          const FmRegisterSet& handled, DacEnable& dacEnabled, std::int64_t& frames) {
  auto quiet = [&](std::uint8_t reg) { return reg == 0x2B || !handled[reg]; };
  for (;;) {
    // Eight at a time in a run of samples, alone or in turn with another
    // register, or of DAC enables written over and over.
    if (position + 23 <= last &&
        (bytes[position + 1] == 0x2A || bytes[position + 4] == 0x2A || bytes[position + 1] == 0x2B) &&
        bytes[position] == 0x01 && bytes[position + 3] == 0x01 && quiet(bytes[position + 1]) &&
        quiet(bytes[position + 4])) {
      const std::uint64_t first = bytes[position + 1], second = bytes[position + 4];
      const WriteBlockWords block = BlockOfWrites(first, second);
      const std::int64_t start = position;
      while (position + 23 <= last && IsBlockOfWrites(bytes + position, block)) position += 24;
      // The last DAC enable of the blocks taken.
      if (position > start && second == 0x2B) {
        dacEnabled = (bytes[position - 1] & 0x80) != 0;
      } else if (position > start && first == 0x2B) {
        dacEnabled = (bytes[position - 4] & 0x80) != 0;
      }
    }
    bool frameEnded = false;
    while (position + 2 <= last) {
      const std::uint8_t command = bytes[position];
      if (command == 0x00) {
        // A run of samples often goes on in the next frame; a pause is
        // counted faster where it is, eight frames at a time.
        if (bytes[position + 1] == 0x00) return position;
        ++frames;
        ++position;
        frameEnded = true;
        break;
      }
      if (command != 0x01 && command != 0x02) return position;
      const std::uint8_t reg = bytes[position + 1];
      if (reg == 0x2B) {
        dacEnabled = (bytes[position + 2] & 0x80) != 0;
      } else if (handled[reg]) {
        return position;
      }
      position += 3;
    }
    if (!frameEnded) return position;
  }
}

}  // namespace velmora::convert
