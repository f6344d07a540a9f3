// Logs shaped like a game's sound traffic, for measuring the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::bench {

enum class Traffic {
  Mixed,       // a song as a game plays it: DAC drum runs, FM slides and notes, levels, PSG envelopes, frames
  FmNotes,     // key writes, frequencies and total levels only
  Psg,         // tone latches, attenuation and noise only
  Dac,         // DAC samples with the DAC channel's stereo writes
  FramesOnly,  // nothing but frame ends
};

// A log of about `bytes` bytes of `traffic`, the same for the same arguments.
std::vector<std::uint8_t> MakeLog(Traffic traffic, std::size_t bytes);

// How many of a GYM command stream's commands are of each kind.
struct CommandMix {
  std::size_t Commands = 0;
  std::size_t Dac = 0;              // YM2612 0x2A
  std::size_t Frequencies = 0;      // 0xA0-0xA6
  std::size_t OtherFm = 0;
  std::size_t TotalLevels = 0;      // 0x40-0x4F
  std::size_t PsgAttenuations = 0;  // latches with an attenuation
  std::size_t PsgTones = 0;         // latches with a tone
  std::size_t PsgData = 0;
  std::size_t Keys = 0;             // 0x28
  std::size_t FrameEnds = 0;
  std::size_t Stereo = 0;           // 0xB4-0xB6
  std::size_t Algorithms = 0;       // 0xB0-0xB2
};

CommandMix MixOf(std::span<const std::uint8_t> log);

}  // namespace velmora::bench
