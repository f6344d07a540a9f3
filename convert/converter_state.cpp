/*
 * Keeps one song's channel state in globals; ResetConverter has to run before the first register
 * write, or notes and frequencies of the song before would carry over.
 */
#include "convert/converter_state.h"

#include "convert/register_log.h"
#include "midi/track_buffer.h"

namespace basVelmora {

std::array<FmChannelState, 9> FmChannels;
std::array<PsgChannelState, 5> PsgChannels;
std::uint8_t CurrentChannel = 0;
std::uint8_t KeySlots = 0;
bool DacEnabled = false;

namespace {

constexpr int kPanController = 10;
constexpr int kVolumeController = 7;
constexpr int kParameterNumberHigh = 101;
constexpr int kDataEntryHigh = 6;

void AppendSetUpEvents() {
  using MIDI::AddMidiEvent;
  // Set-up events all have delta 0, so they take effect before the first note. Channel 9, the
  // General MIDI drum channel, is in neither range.
  for (int channel = 0; channel <= 8; ++channel) AddMidiEvent(0, MIDI::kControlChange, channel, kPanController, 63);
  for (int channel = 0; channel <= 8; ++channel) AddMidiEvent(0, MIDI::kProgramChange, channel, 87);
  for (int channel = 0; channel <= 8; ++channel) AddMidiEvent(0, MIDI::kControlChange, channel, kVolumeController, 112);
  // Pitch-bend sensitivity of 64 semitones, which the pitch follower scales to.
  for (int channel = 0; channel <= 8; ++channel) {
    // The parameter has to be selected first, as data entry sets whichever one is current.
    AddMidiEvent(0, MIDI::kControlChange, channel, kParameterNumberHigh, 0);
    AddMidiEvent(0, MIDI::kControlChange, channel, kDataEntryHigh, 64);
  }
  for (int channel = 10; channel <= 13; ++channel) AddMidiEvent(0, MIDI::kControlChange, channel, kPanController, 63);
  for (int channel = 10; channel <= 12; ++channel) AddMidiEvent(0, MIDI::kProgramChange, channel, 80);
  for (int channel = 10; channel <= 13; ++channel)
    AddMidiEvent(0, MIDI::kControlChange, channel, kVolumeController, 127);
}

}  // namespace

void ResetConverter() {
  KeySlots = 0;
  CurrentChannel = 0;
  DacEnabled = false;
  // A fresh BendValue is 0, not kBendCentre, so the first key write on an FM channel also emits a
  // centring bend.
  FmChannels.fill(FmChannelState{});
  PsgChannels.fill(PsgChannelState{});
  ClearRegisterLog();
  MIDI::ClearTrackBuffer();
  // Has to follow ClearTrackBuffer, or these events would be lost.
  AppendSetUpEvents();
}

}  // namespace basVelmora
