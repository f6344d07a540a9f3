// Following the frequency of a sounding FM note, by pitch bend or re-strike.
#include <algorithm>

#include "convert/conversion.h"
#include "convert/frequency_to_note.h"

namespace velmora::convert {
namespace {

// The set-up events select a range of 64 semitones: 128 units a semitone.
constexpr int kBendUnitsPerSemitone = 128;

}  // namespace

std::int32_t Conversion::FollowFmPitch(std::int32_t delta, std::size_t channel) {
  return options_.Pitch == PitchFollow::Restrike ? Restrike(delta, channel) : Bend(delta, channel);
}

std::int32_t Conversion::Restrike(std::int32_t delta, std::size_t channel) {
  FmChannelState& state = fm_[channel];
  const std::uint8_t previous = state.Note;
  state.Note = FrequencyToNote(state.Frequency, 0);
  if (state.Note == previous) return delta;
  ReleaseNote(delta, static_cast<int>(channel), previous);
  StrikeNote(0, static_cast<int>(channel), state.Note);
  state.NoteOn = true;
  return 0;
}

std::int32_t Conversion::Bend(std::int32_t delta, std::size_t channel) {
  FmChannelState& state = fm_[channel];
  if (state.Frequency - state.PreviousFrequency == 0) return delta;
  const int newNote = FrequencyToNote(state.Frequency, 0);
  // Back on the struck note: a bend in force is centred again, else the note
  // would stay at the bent pitch.
  if (newNote == state.Note && state.BendValue == kBendCentre) return delta;
  const int difference = newNote - state.Note;
  // Beyond the bend range the bend stops at its end.
  state.BendValue = static_cast<std::int16_t>(std::clamp(kBendCentre + kBendUnitsPerSemitone * difference, 0, 16383));
  track_.AddMidiEvent(delta, midi::kPitchBend, static_cast<int>(channel), state.BendValue);
  return 0;
}

}  // namespace velmora::convert
