// Following the frequency of a sounding FM note, by pitch bend or re-strike.
#include <algorithm>
#include <cstdlib>

#include "convert/chips/fm_chip.h"
#include "convert/chips/frequency_to_note.h"

namespace velmora::convert {
namespace {

// The plain set-up events select a range of 64 semitones: 128 units a semitone.
constexpr int kPlainRange = 64;

}  // namespace

void FmChip::FollowPitch(ChipEvents& events, std::size_t channel) {
  if (options_.Pitch == PitchFollow::Restrike) {
    Restrike(events, channel);
  } else {
    Bend(events, channel);
  }
}

void FmChip::Restrike(ChipEvents& events, std::size_t channel) {
  FmChannelState& state = state_.Channels[channel];
  const std::uint8_t previous = state.Note;
  state.Note = FrequencyToNote(state.Frequency, 0);
  if (state.Note == previous) return;
  events.Release(static_cast<int>(channel), previous);
  events.Strike(static_cast<int>(channel), state.Note, state.Velocity);
  state.NoteOn = true;
}

void FmChip::Bend(ChipEvents& events, std::size_t channel) {
  FmChannelState& state = state_.Channels[channel];
  if (state.Frequency - state.PreviousFrequency == 0) return;
  const int newNote = FrequencyToNote(state.Frequency, 0);
  // Back on the struck note: a bend in force is centred again, else the note
  // would stay at the bent pitch.
  if (newNote == state.Note && state.BendValue == kBendCentre) return;
  const int difference = newNote - state.Note;
  const int midiChannel = static_cast<int>(channel);
  const int range = options_.BendRange > 0 ? options_.BendRange : kPlainRange;
  if (options_.BendRange > 0 && std::abs(difference) > range) {
    // Beyond a range set up for synths to follow, the note is struck again
    // at its new pitch, unbent.
    if (state.BendValue != kBendCentre) {
      state.BendValue = kBendCentre;
      events.Track.Add(midi::kPitchBend, midiChannel, kBendCentre);
    }
    events.Release(midiChannel, state.Note);
    state.Note = static_cast<std::uint8_t>(newNote);
    events.Strike(midiChannel, state.Note, state.Velocity);
    state.NoteOn = true;
    return;
  }
  // Beyond the plain range the bend stops at its end.
  const int units = (difference * 8192 * 2 + (difference >= 0 ? range : -range)) / (2 * range);
  state.BendValue = static_cast<std::int16_t>(std::clamp(kBendCentre + units, 0, 16383));
  events.Track.Add(midi::kPitchBend, midiChannel, state.BendValue);
}

}  // namespace velmora::convert
