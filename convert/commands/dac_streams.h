// The DAC sample plays a VGM starts through its stream control commands,
// which write no 0x2A bytes into the command stream: each names its stretch
// of the YM2612 sample bank and the rate it plays at.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::convert {

struct StreamedSample {
  std::int64_t Frame = 0;     // the frame it starts in
  std::int64_t EndFrame = 0;  // the frame after its last byte, or when it was stopped
  std::uint32_t Offset = 0;   // into the bank
  std::uint32_t Length = 0;   // bytes
  double RateHz = 0;          // bytes played per second
};

struct DacStreams {
  std::vector<std::uint8_t> Bank;  // the YM2612 sample data blocks, one after another
  std::vector<StreamedSample> Plays;
};

}  // namespace velmora::convert
