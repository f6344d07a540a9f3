// Small VGM logs that each play one sound on the chips, for a model of them
// to render: an FM voice keyed on at a pitch, a PSG tone, the PSG's noise,
// a DAC sample at its rate.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/analysis/fm_voices.h"

namespace velmora::convert {

inline constexpr double kFmClock = 7670453;
inline constexpr double kPsgClock = 3579545;
inline constexpr int kLogRate = 44100;  // the VGM format's samples a second

// The block and frequency number that play `hz` on an FM channel, as drivers
// write them: the number within an octave's span where it can be.
struct FmPitch {
  int Block = 0;
  int Number = 0;
  double Hz() const;
};
FmPitch FmPitchOf(double hz);

// `voice` on FM channel 1 at `pitch`, keyed on from the start for `seconds`.
std::vector<std::uint8_t> FmVoiceLog(const FmVoice& voice, FmPitch pitch, double seconds);
// PSG tone 1 at `period` (1 to 1023) at full level for `seconds`.
std::vector<std::uint8_t> PsgToneLog(int period, double seconds);
// The PSG's noise at `rate` (0 to 2; 3 follows tone 3 at `period`), white or
// periodic, at full level for `seconds`.
std::vector<std::uint8_t> PsgNoiseLog(int rate, bool white, int period, double seconds);
// The DAC playing `bytes` (8-bit unsigned) at `rateHz`, then a little silence.
std::vector<std::uint8_t> DacLog(std::span<const std::uint8_t> bytes, double rateHz);

}  // namespace velmora::convert
