// FM voice settings: total levels to volume, algorithms to programs, stereo
// to pan, and the DAC channel's drum hits.
#include "convert/chips/dynamics.h"
#include "convert/chips/fm_chip.h"
#include "convert/chips/registers.h"
#include "convert/chips/rounding.h"

namespace velmora::convert {
namespace {

using midi::kExpressionController;
using midi::kPanController;
using midi::kVolumeController;
constexpr std::size_t kDacFmChannel = 5;
constexpr int kDacDrumChannel = 9;
constexpr int kDacDrumNote = 42;
constexpr int kFmProgram = 87;

// Whether a total-level write to `slot` touches a carrier of the algorithm,
// and the carriers' level, their stored levels AND-ed together.
bool CarrierLevel(const FmChannelState& channel, int slot, int& level) {
  const auto& tl = channel.TotalLevel;
  switch (channel.Algorithm) {
    case 0:
    case 1:
    case 2:
    case 3:
      level = tl[3];
      return slot == 3;
    case 4:
      level = tl[1] & tl[3];
      return slot == 1 || slot == 3;
    case 5:
    case 6:
      level = tl[1] & tl[2] & tl[3];
      return slot != 0;
    default:
      level = tl[0] & tl[1] & tl[2] & tl[3];
      return true;
  }
}

}  // namespace

void FmChip::TotalLevel(ChipEvents& events, std::size_t channel, int slot, std::uint8_t data) {
  FmChannelState& state = state_.Channels[channel];
  state.TotalLevel[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(data & 0x7F);
  // A key held with its carriers silent sounds once one of them can be heard.
  if (options_.FmAudibleNotes && state.KeyHeld && !state.NoteOn && IsCarrier(state.Algorithm, slot)) {
    StrikeHeldKey(events, channel);
    if (state.NoteOn) return;
  }
  if (options_.Dynamics) {
    // A carrier's level under a sounding note is the note's expression.
    if (!state.NoteOn || !IsCarrier(state.Algorithm, slot)) return;
    const auto expression = static_cast<std::uint8_t>(ExpressionOf(CarrierAmplitude(state), state.Velocity));
    if (expression == state.Expression) return;
    state.Expression = expression;
    events.Track.Add(midi::kControlChange, static_cast<int>(channel), kExpressionController, expression);
    return;
  }
  if (!options_.VolumeLevels) return;
  int level = 0;
  if (!CarrierLevel(state, slot, level)) return;
  const int volume = RoundHalfEven((127 - level) * 0.75);
  events.Track.Add(midi::kControlChange, static_cast<int>(channel), kVolumeController, volume);
}

void FmChip::Algorithm(ChipEvents& events, std::size_t channel, std::uint8_t data) {
  FmChannelState& state = state_.Channels[channel];
  state.Algorithm = static_cast<std::uint8_t>(ym2612::kAlgorithmFeedback.Fields[1].Of(data));
  if (options_.PatchChanges) events.Track.Add(midi::kProgramChange, static_cast<int>(channel), kFmProgram);
  // Other operators are the carriers now, and may be heard.
  if (options_.FmAudibleNotes && state.KeyHeld && !state.NoteOn) StrikeHeldKey(events, channel);
}

void FmChip::Stereo(ChipEvents& events, std::size_t channel, std::uint8_t data) {
  FmChannelState& state = state_.Channels[channel];
  const std::uint8_t previousPan = state.Pan;
  const bool left = ym2612::kStereoModulation.Fields[0].Of(data) != 0;
  const bool right = ym2612::kStereoModulation.Fields[1].Of(data) != 0;
  if (left && right) {
    state.Pan = 63;
  } else if (left) {
    state.Pan = 31;
  } else if (right) {
    state.Pan = 95;
  }
  // While the DAC plays, FM channel 6 is the drum channel.
  const bool drums = state_.DacEnabled && channel == kDacFmChannel;
  const int midiChannel = drums ? kDacDrumChannel : static_cast<int>(channel);
  if (state.Pan != previousPan) events.Track.Add(midi::kControlChange, midiChannel, kPanController, state.Pan);
  if (drums && options_.Stereo == StereoSound::PanAndDrums && options_.Drums == DrumSource::StereoWrites) {
    events.Release(kDacDrumChannel, kDacDrumNote);
    events.Strike(kDacDrumChannel, kDacDrumNote);
  }
}

}  // namespace velmora::convert
