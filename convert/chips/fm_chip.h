// The YM2612 as the conversion hears it: its channels, the key slots of the
// last key write and the DAC flag, turned into events as they are written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/chips/chip_events.h"
#include "convert/chips/chip_state.h"
#include "convert/options.h"

namespace velmora::convert {

class FmChip {
 public:
  // Everything the chip's next events depend on.
  struct State {
    FmChannelTable Channels{};
    // The chip has one latch for the frequency-high registers of all six
    // channels: a frequency-low write takes the last byte written to any of
    // them, whichever channel it named.
    std::uint8_t FrequencyLatch = 0;
    std::uint8_t KeySlots = 0;
    bool DacEnabled = false;

    bool operator==(const State&) const = default;
  };

  explicit FmChip(const Options& options) : options_(options) {}

  // A write to `reg` through port 0 (`offset` 0) or port 1 (`offset` 3).
  void Write(ChipEvents& events, std::uint8_t offset, std::uint8_t reg, std::uint8_t data);
  // A frequency-high write (0xA4-0xA6, either port) only latches its bits for the next frequency-low write.
  void LatchFrequencyHigh(std::uint8_t data) { state_.FrequencyLatch = data; }
  // Set by the writes the scan passes over in runs.
  bool& DacEnabled() { return state_.DacEnabled; }

  const State& Now() const { return state_; }
  void Restore(const State& state) { state_ = state; }

 private:
  void KeyOnOff(ChipEvents& events, std::uint8_t data);
  // Strikes the note of a channel whose key is held, unless it cannot be heard and only audible notes are asked for.
  void StrikeHeldKey(ChipEvents& events, std::size_t channel);
  void WriteFrequencyLow(ChipEvents& events, std::size_t channel, std::uint8_t data);
  void FollowPitch(ChipEvents& events, std::size_t channel);
  void Restrike(ChipEvents& events, std::size_t channel);
  void Bend(ChipEvents& events, std::size_t channel);
  void TotalLevel(ChipEvents& events, std::size_t channel, int slot, std::uint8_t data);
  void Algorithm(ChipEvents& events, std::size_t channel, std::uint8_t data);
  void Stereo(ChipEvents& events, std::size_t channel, std::uint8_t data);

  Options options_;
  State state_;
};

// Whether chips in these states make the same events from the same writes,
// which may be so in states that differ in what no event reads (the key
// slots are set by each key write before they are read).
inline bool SameFuture(const FmChip::State& a, const FmChip::State& b) {
  // Naming every field: one added to the state fails to build here until
  // it is compared or said to need no comparison.
  const auto& [channels, frequencyLatch, keySlots, dacEnabled] = a;
  (void)keySlots;
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (!SameFuture(channels[c], b.Channels[c])) return false;
  return frequencyLatch == b.FrequencyLatch && dacEnabled == b.DacEnabled;
}

}  // namespace velmora::convert
