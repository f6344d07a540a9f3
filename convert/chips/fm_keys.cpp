// The YM2612 register dispatcher, the frequency registers and key on/off.
#include "convert/chips/dynamics.h"
#include "convert/chips/fm_chip.h"
#include "convert/chips/frequency_to_note.h"
#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"

namespace velmora::convert {
namespace {

// Whether a held key of the channel makes a sound: it has a frequency, and a
// carrier below the silent level 127.
bool CanBeHeard(const FmChannelState& state) {
  if (state.Frequency == 0) return false;
  for (int slot = 0; slot < 4; ++slot) {
    if (IsCarrier(state.Algorithm, slot) && state.TotalLevel[static_cast<std::size_t>(slot)] < 127) return true;
  }
  return false;
}

}  // namespace

void FmChip::Write(ChipEvents& events, std::uint8_t offset, std::uint8_t reg, std::uint8_t data) {
  if (reg == kKeyOnOff) return KeyOnOff(events, data);
  if (reg == kDacEnable) {
    state_.DacEnabled = (data & kDacOn) != 0;
    return;
  }
  if (reg >= kTotalLevelFirst && reg <= kTotalLevelLast) {
    if (!options_.VolumeLevels && !options_.Dynamics && !options_.FmAudibleNotes) return;
    const int r = reg - kTotalLevelFirst;
    return TotalLevel(events, static_cast<std::size_t>(offset + r % 4), r / 4, data);
  }
  if (reg >= kFrequencyHigh && reg <= kFrequencyHigh + 2) return LatchFrequencyHigh(data);
  if (reg >= kFrequencyLow && reg <= kFrequencyLow + 2) {
    return WriteFrequencyLow(events, static_cast<std::size_t>(reg - kFrequencyLow + offset), data);
  }
  if (reg >= kAlgorithm && reg <= kAlgorithm + 2) {
    if (options_.PatchChanges || options_.Dynamics || options_.FmAudibleNotes) {
      Algorithm(events, static_cast<std::size_t>(offset + (reg - kAlgorithm)), data);
    }
    return;
  }
  if (reg >= kStereo && reg <= kStereo + 2) {
    if (options_.Stereo != StereoSound::Off) Stereo(events, static_cast<std::size_t>(offset + (reg - kStereo)), data);
  }
}

void FmChip::WriteFrequencyLow(ChipEvents& events, std::size_t channel, std::uint8_t data) {
  FmChannelState& state = state_.Channels[channel];
  const auto& [blockBits, highBits, unused1, unused2] = ym2612::kFrequencyHigh.Fields;
  const int block = blockBits.Of(state_.FrequencyLatch);
  state.PreviousFrequency = state.Frequency;
  const std::int32_t fNumber = highBits.Of(state_.FrequencyLatch) * 256 + data;
  state.Frequency = fNumber << block;
  if (options_.Pitch != PitchFollow::Off && state.NoteOn) FollowPitch(events, channel);
  // A key held at frequency 0 sounds once a frequency is written.
  if (options_.FmAudibleNotes && state.KeyHeld && !state.NoteOn) StrikeHeldKey(events, channel);
}

void FmChip::KeyOnOff(ChipEvents& events, std::uint8_t data) {
  // Channel bits 0-2 and 4-6 name the two ports' channels; 3 and 7 are unused
  // codes that land on index 3 and 6.
  const auto& [operators, channelBits, unused1, unused2] = ym2612::kKeyOnOff.Fields;
  std::size_t channel = static_cast<std::size_t>(channelBits.Of(data));
  if (channel > 3) --channel;
  state_.KeySlots = static_cast<std::uint8_t>(operators.Of(data));
  const int midiChannel = static_cast<int>(channel);

  FmChannelState& state = state_.Channels[channel];
  const bool held = state_.KeySlots != 0;
  // Written again to a key that sounds, a key on starts no attack on the chip.
  if (options_.AttackNotes && held && state.NoteOn) return;
  state.KeyHeld = held;
  if (state.NoteOn) events.Release(midiChannel, state.Note);
  if (state.BendValue != kBendCentre) {
    state.BendValue = kBendCentre;
    events.Track.Add(midi::kPitchBend, midiChannel, kBendCentre);
  }
  if (!held) {
    state.NoteOn = false;
    return;
  }
  StrikeHeldKey(events, channel);
}

void FmChip::StrikeHeldKey(ChipEvents& events, std::size_t channel) {
  FmChannelState& state = state_.Channels[channel];
  const int midiChannel = static_cast<int>(channel);
  state.Note = FrequencyToNote(state.Frequency, 0);
  if (options_.FmAudibleNotes && !CanBeHeard(state)) {
    state.NoteOn = false;
    return;
  }
  if (options_.Dynamics) {
    // The note is as loud as its carriers are now; what follows is expression.
    state.Velocity = static_cast<std::uint8_t>(VelocityOf(CarrierAmplitude(state)));
    events.ExpressionToFull(state.Expression, midiChannel);
  }
  events.Strike(midiChannel, state.Note, state.Velocity);
  state.NoteOn = true;
}

}  // namespace velmora::convert
