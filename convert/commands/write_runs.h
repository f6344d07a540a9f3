// The fast ways through the command stream: runs of frame ends and of
// YM2612 writes that make no event, passed over many at a time (the bulk of
// a game's log is DAC samples written one after another).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "convert/commands/gym_commands.h"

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
    if (i % 3 == 0) block.Commands[word] |= std::uint64_t{kFmPort0} << shift;
    if (i % 6 == 1) block.FirstRegister[word] |= std::uint64_t{0x01} << shift;
    if (i % 6 == 4) block.SecondRegister[word] |= std::uint64_t{0x01} << shift;
    if (i % 3 != 2) block.Fixed[word] |= std::uint64_t{0xFF} << shift;
  }
  return block;
}

constexpr WriteBlock kWriteBlock = MakeWriteBlock();
inline constexpr int kWritesPerBlock = 8;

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
  auto quiet = [&](std::uint8_t reg) { return reg == kDacEnable || !handled[reg]; };
  for (;;) {
    // Eight at a time in a run of samples, alone or in turn with another
    // register, or of DAC enables written over and over.
    if (position + 23 <= last &&
        (bytes[position + 1] == kDacSample || bytes[position + 4] == kDacSample || bytes[position + 1] == kDacEnable) &&
        bytes[position] == kFmPort0 && bytes[position + 3] == kFmPort0 && quiet(bytes[position + 1]) &&
        quiet(bytes[position + 4])) {
      const std::uint64_t first = bytes[position + 1], second = bytes[position + 4];
      const WriteBlockWords block = BlockOfWrites(first, second);
      const std::int64_t start = position;
      while (position + 23 <= last && IsBlockOfWrites(bytes + position, block)) position += 24;
      // The last DAC enable of the blocks taken.
      if (position > start && second == kDacEnable) {
        dacEnabled = (bytes[position - 1] & kDacOn) != 0;
      } else if (position > start && first == kDacEnable) {
        dacEnabled = (bytes[position - 4] & kDacOn) != 0;
      }
    }
    // Then one at a time, up to a frame end, or for a block's worth of
    // writes: a driver's pattern may change within a frame, and blocks of
    // the new one are looked for again.
    bool goesOn = false;
    for (int taken = 0; position + 2 <= last; ++taken) {
      const std::uint8_t command = bytes[position];
      if (command == kFrameEnd) {
        // A run of samples often goes on in the next frame; a pause is
        // counted faster where it is, eight frames at a time.
        if (bytes[position + 1] == kFrameEnd) return position;
        ++frames;
        ++position;
        goesOn = true;
        break;
      }
      if (taken == kWritesPerBlock) {
        goesOn = true;
        break;
      }
      if (!IsFmWrite(command)) return position;
      const std::uint8_t reg = bytes[position + 1];
      if (reg == kDacEnable) {
        dacEnabled = (bytes[position + 2] & kDacOn) != 0;
      } else if (handled[reg]) {
        return position;
      }
      position += 3;
    }
    if (!goesOn) return position;
  }
}

// Counts the frame ends from `position` on into `frames`, eight at a time
// where it can, and returns the position of the first byte that is not one.
inline std::int64_t SkipFrameEnds(const std::uint8_t* bytes, std::int64_t position, std::int64_t count,
                                  std::int64_t& frames) {
  const std::int64_t start = position;
  while (position + 8 <= count) {
    std::uint64_t word;
    std::memcpy(&word, bytes + position, 8);
    if (word != 0) break;
    position += 8;
  }
  while (position < count && bytes[position] == kFrameEnd) ++position;
  frames = position - start;
  return position;
}

// The last DAC enable a run of writes passed over, for a reader that must
// also know whether there was one.
struct DacEnableWrite {
  bool Written = false;
  bool On = false;
  DacEnableWrite& operator=(bool on) {
    Written = true;
    On = on;
    return *this;
  }
};

// Passes over the frame ends from `position` on, for a reader that keeps no time.
inline std::int64_t PassFrameEnds(const std::uint8_t* bytes, std::int64_t position, std::int64_t count) {
  std::int64_t frames = 0;
  return SkipFrameEnds(bytes, position, count, frames);
}

// Passes over consecutive complete YM2612 writes to registers not in `stops`.
inline std::int64_t SkipFmWritesOutside(const std::uint8_t* bytes, std::int64_t position, std::int64_t last,
                                        const FmRegisterSet& stops) {
  while (position + 2 <= last && IsFmWrite(bytes[position]) && !stops[bytes[position + 1]]) position += 3;
  return position;
}

// Whether the three bytes at `at`, of which there are `left`, are a DAC sample write.
inline bool IsDacWrite(const std::uint8_t* at, std::ptrdiff_t left) {
  return left >= 3 && at[0] == kFmPort0 && at[1] == kDacSample;
}

// Two DAC sample writes back to back (01 2A xx 01 2A xx), in the low six
// bytes of a word loaded with LoadWord: the bytes to compare, and their value.
inline constexpr std::uint64_t kDacPairMask = 0x000000FFFF00FFFFull;
inline constexpr std::uint64_t kDacPair = std::uint64_t{kDacSample} << 32 | std::uint64_t{kFmPort0} << 24 |
                                          std::uint64_t{kDacSample} << 8 | kFmPort0;

}  // namespace velmora::convert
