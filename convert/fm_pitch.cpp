// Following the frequency of a sounding FM note, by pitch bend or re-strike.
#include <algorithm>

#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/frequency_to_note.h"
#include "convert/register_handlers.h"
#include "midi/track_buffer.h"

namespace basVelmora {
namespace {

// The set-up events select a range of 64 semitones: 128 units a semitone.
constexpr int kBendUnitsPerSemitone = 128;

std::int32_t Restrike(std::int32_t& Delta, FmChannelState& channel) {
  channel.PreviousNote = channel.Note;
  channel.Note = FrequencyToNote(channel.Frequency, 0);
  if (channel.Note == channel.PreviousNote) return Delta;
  MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, CurrentChannel, channel.PreviousNote, 0);
  MIDI::AddMidiEvent(0, MIDI::kNoteOn, CurrentChannel, channel.Note, 127);
  channel.NoteOn = true;
  Delta = 0;
  return 0;
}

std::int32_t Bend(std::int32_t& Delta, FmChannelState& channel) {
  if (channel.Frequency - channel.PreviousFrequency == 0) return Delta;
  channel.PreviousNote = channel.Note;
  const int newNote = FrequencyToNote(channel.Frequency, 0);
  // Back on the struck note: a bend in force is centred again, else the note
  // would stay at the bent pitch.
  if (newNote == channel.Note && channel.BendValue == kBendCentre) return Delta;
  const int difference = newNote - channel.Note;
  // Beyond the bend range the bend stops at its end.
  channel.BendValue = static_cast<std::int16_t>(std::clamp(kBendCentre + kBendUnitsPerSemitone * difference, 0, 16383));
  MIDI::AddMidiEvent(Delta, MIDI::kPitchBend, CurrentChannel, channel.BendValue);
  Delta = 0;
  return 0;
}

}  // namespace

std::int32_t FollowFmPitch(std::int32_t& Delta, std::uint8_t /*Offset*/, std::uint8_t /*Register*/,
                           std::uint8_t /*Data*/) {
  FmChannelState& channel = FmChannels[CurrentChannel];
  return ConversionOptions.OldPitchBend ? Restrike(Delta, channel) : Bend(Delta, channel);
}

}  // namespace basVelmora
