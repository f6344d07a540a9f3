// The YM2612 register dispatcher, the frequency registers and key on/off.
#include "convert/scan/conversion.h"
#include "convert/chips/dynamics.h"
#include "convert/chips/frequency_to_note.h"

namespace velmora::convert {

std::int32_t Conversion::HandleFmWrite(std::int32_t delta, std::uint8_t offset, std::uint8_t reg, std::uint8_t data) {
  if (reg == 0x28) return HandleKeyOnOff(delta, data);
  if (reg == 0x2B) {
    dacEnabled_ = (data & 0x80) != 0;
    return delta;
  }
  if (reg >= 0x40 && reg <= 0x4E) {
    if (!options_.VolumeLevels && !options_.Dynamics) return delta;
    const int r = reg - 0x40;
    return HandleTotalLevel(delta, static_cast<std::size_t>(offset + r % 4), r / 4, data);
  }
  if (reg >= 0xA4 && reg <= 0xA6) {
    LatchFrequencyHigh(static_cast<std::size_t>(reg - 0xA4 + offset), data);
    return delta;
  }
  if (reg >= 0xA0 && reg <= 0xA2) return WriteFrequencyLow(delta, static_cast<std::size_t>(reg - 0xA0 + offset), data);
  if (reg >= 0xB0 && reg <= 0xB2) {
    return options_.PatchChanges || options_.Dynamics
               ? HandleAlgorithm(delta, static_cast<std::size_t>(offset + (reg - 0xB0)), data)
               : delta;
  }
  if (reg >= 0xB4 && reg <= 0xB6) {
    return options_.Stereo != StereoSound::Off
               ? HandleStereo(delta, static_cast<std::size_t>(offset + (reg - 0xB4)), data)
               : delta;
  }
  return delta;
}

std::int32_t Conversion::WriteFrequencyLow(std::int32_t delta, std::size_t channel, std::uint8_t data) {
  FmChannelState& state = fm_[channel];
  const int block = (state.FrequencyHigh & 0x38) / 8;
  state.PreviousFrequency = state.Frequency;
  const std::int32_t fNumber = (state.FrequencyHigh & 7) * 256 + data;
  state.Frequency = fNumber << block;
  if (options_.Pitch != PitchFollow::Off && state.NoteOn) return FollowFmPitch(delta, channel);
  return delta;
}

std::int32_t Conversion::HandleKeyOnOff(std::int32_t delta, std::uint8_t data) {
  // Channel bits 0-2 and 4-6 name the two ports' channels; 3 and 7 are unused
  // codes that land on index 3 and 6.
  std::size_t channel = data & 7;
  if (channel > 3) --channel;
  keySlots_ = static_cast<std::uint8_t>((data & 0xF0) / 16);
  const int midiChannel = static_cast<int>(channel);

  FmChannelState& state = fm_[channel];
  if (state.NoteOn) {
    ReleaseNote(delta, midiChannel, state.Note);
    delta = 0;
  }
  if (state.BendValue != kBendCentre) {
    state.BendValue = kBendCentre;
    track_.AddMidiEvent(delta, midi::kPitchBend, midiChannel, kBendCentre);
    delta = 0;
  }
  if (keySlots_ == 0) {
    state.NoteOn = false;
    return delta;
  }
  state.Note = FrequencyToNote(state.Frequency, 0);
  if (options_.Dynamics) {
    // The note is as loud as its carriers are now; what follows is expression.
    state.Velocity = static_cast<std::uint8_t>(VelocityOf(CarrierAmplitude(state)));
    if (state.Expression != 127) {
      state.Expression = 127;
      track_.AddMidiEvent(delta, midi::kControlChange, midiChannel, kExpressionController, 127);
      delta = 0;
    }
  }
  StrikeNote(delta, midiChannel, state.Note, state.Velocity);
  state.NoteOn = true;
  return 0;
}

}  // namespace velmora::convert
