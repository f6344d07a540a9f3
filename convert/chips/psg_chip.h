// The SN76489 as the conversion hears it: tone latches to notes, noise
// control to programs and notes, attenuation to channel volume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/chips/chip_events.h"
#include "convert/chips/chip_state.h"
#include "convert/options.h"

namespace velmora::convert {

// The tone channels play on MIDI channels 10 to 12, the noise on 13.
inline constexpr int kFirstPsgMidiChannel = 10;

class PsgChip {
 public:
  // Everything the chip's next events depend on.
  struct State {
    PsgChannelTable Channels{};

    bool operator==(const State&) const = default;
  };

  explicit PsgChip(const Options& options) : options_(options) {}

  // A PSG byte; `toneData` is the byte of the command after a tone latch,
  // which the latch takes as the high bits of its period.
  void Write(ChipEvents& events, std::uint8_t data, std::uint8_t toneData);

  // Counts each tone channel's level up to `frame`, as it has been since its last write.
  void CountLevels(ChipEvents& events, std::int64_t frame) const;

  const State& Now() const { return state_; }
  void Restore(const State& state) { state_ = state; }

 private:
  void ToneLatch(ChipEvents& events, std::uint8_t data, std::uint8_t toneData);
  void NoiseControl(ChipEvents& events, std::uint8_t data);
  void Attenuation(ChipEvents& events, std::uint8_t data);
  // Starts, changes or ends the channel's note so that it sounds exactly
  // while the channel can be heard.
  void SoundAudibleNote(ChipEvents& events, std::size_t channel);
  // The level tone channel `channel` has had since it was last counted, counted to the write now.
  void CountLevel(ChipEvents& events, std::size_t channel, std::int64_t frame) const;
  // The velocity of a note the channel strikes now; with dynamics, from its
  // attenuation, its expression set back to full first.
  int StrikeVelocity(ChipEvents& events, std::size_t channel);
  // A note struck, and with PSG drums, the noise it was struck with.
  void Strike(ChipEvents& events, int midiChannel, int note, int velocity);

  Options options_;
  State state_;
};

inline bool SameFuture(const PsgChip::State& a, const PsgChip::State& b) {
  // Naming every field: one added to the state fails to build here until it is compared.
  const auto& [channels] = a;
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (!SameFuture(channels[c], b.Channels[c])) return false;
  return true;
}

}  // namespace velmora::convert
