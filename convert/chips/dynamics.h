// How loud the chips play a note, as a MIDI velocity: General MIDI synths
// play a velocity's square in proportion to amplitude.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "convert/chips/chip_state.h"

namespace velmora::convert {

// The velocity of a note of `amplitude` (1 at full level); at least 1.
inline int VelocityOf(double amplitude) {
  return std::clamp(static_cast<int>(std::lround(127 * std::sqrt(std::max(amplitude, 0.0)))), 1, 127);
}

// A velocity's share of a note's power in a General MIDI synth: its square
// is the amplitude, so its fourth power the power.
inline double VelocityPower(int velocity) {
  const double share = velocity / 127.0;
  return share * share * share * share;
}

// The expression that plays a note struck at `velocity` at `amplitude` now.
inline int ExpressionOf(double amplitude, int velocity) {
  const double struck = (velocity / 127.0) * (velocity / 127.0);
  return std::clamp(static_cast<int>(std::lround(127 * std::sqrt(std::max(amplitude, 0.0) / struck))), 0, 127);
}

// Whether the operator of total-level slot `slot` (registers 0x40, 0x44,
// 0x48, 0x4C: operators 1, 3, 2, 4) is a carrier of `algorithm`.
inline bool IsCarrier(int algorithm, int slot) {
  switch (algorithm & 7) {
    case 7:
      return true;
    case 5:
    case 6:
      return slot != 0;
    case 4:
      return slot == 2 || slot == 3;
    default:
      return slot == 3;
  }
}

// The amplitude of an operator at a total level, 0.75 dB a step.
inline double TotalLevelAmplitude(int level) {
  // Worked out once: every key on and level change asks.
  static const std::array<double, 128> kAmplitudes = [] {
    std::array<double, 128> amplitudes{};
    for (int step = 0; step < 128; ++step) amplitudes[static_cast<std::size_t>(step)] = std::pow(10.0, -0.75 * step / 20);
    return amplitudes;
  }();
  return kAmplitudes[static_cast<std::size_t>(level & 0x7F)];
}

// The amplitude of an FM channel's carriers, their mean.
inline double CarrierAmplitude(const FmChannelState& channel) {
  double sum = 0;
  int carriers = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if (!IsCarrier(channel.Algorithm, slot)) continue;
    sum += TotalLevelAmplitude(channel.TotalLevel[static_cast<std::size_t>(slot)]);
    ++carriers;
  }
  return sum / carriers;
}

// The amplitude of a PSG attenuation, 2 dB a step; 15 is silent.
inline double PsgAmplitude(int attenuation) {
  return attenuation >= 15 ? 0 : std::pow(10.0, -2.0 * attenuation / 20);
}

}  // namespace velmora::convert
