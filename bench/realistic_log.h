// Logs shaped like a game's sound traffic, for measuring the converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::bench {

enum class Traffic {
  Mixed,       // what a game writes: DAC samples, FM notes and slides, levels, PSG, frames
  FmNotes,     // key writes, frequencies and total levels only
  Psg,         // tone latches, attenuation and noise only
  Dac,         // DAC samples with the DAC channel's stereo writes
  FramesOnly,  // nothing but frame ends
};

// A log of about `bytes` bytes of `traffic`, the same for the same arguments.
std::vector<std::uint8_t> MakeLog(Traffic traffic, std::size_t bytes);

}  // namespace velmora::bench
