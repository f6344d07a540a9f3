// The SN76489 PSG: tone latches to notes, noise control to programs and
// notes, attenuation to channel volume.
#include "convert/converter_state.h"
#include "convert/frequency_to_note.h"
#include "convert/register_handlers.h"
#include "convert/register_log.h"
#include "convert/rounding.h"
#include "midi/track_buffer.h"

namespace basVelmora {
namespace {

constexpr int kNoiseChannel = 3;
constexpr int kVolumeController = 7;

// Joins the latch's low four bits with the low six of the PSG byte after it: 0x8E then 0x0F gives
// 15 * 16 + 14 = 254.
std::int32_t ToneLatch(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Data) {
  const std::size_t lookAhead = static_cast<std::size_t>(RegisterLog.ReadPosition) + 3;
  // The scanner never hands over a latch without its partner; this guards
  // direct callers from reading past the log.
  if (lookAhead >= RegisterLog.Bytes.size()) {
    RegisterLog.ReadPosition = static_cast<std::int32_t>(RegisterLog.Bytes.size()) - 1;
    return Delta;
  }
  const int high = RegisterLog.Bytes[lookAhead] & 0x3F;
  int c = (Data & 0x70) / 32;
  // Noise at rate 3 runs at tone channel 2's pitch, so its period moves the noise note.
  if (c == 2 && PsgChannels[kNoiseChannel].NoiseRate == 3) c = kNoiseChannel;
  PsgChannelState& channel = PsgChannels[c];
  const int midiChannel = Offset + c;
  channel.PeriodLow = static_cast<std::uint8_t>(Data & 0x0F);
  channel.Period = static_cast<std::int16_t>(high * 16 + channel.PeriodLow);

  if (channel.Period != 0) {
    channel.PreviousNote = channel.Note;
    channel.Note = FrequencyToNote(channel.Period, 1);
    // A new period that lands on the sounding note emits nothing and leaves Delta alone, so the
    // wait carries over to the next event.
    if (!channel.NoteOn || channel.Note != channel.PreviousNote) {
      MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, midiChannel, channel.PreviousNote, 0);
      MIDI::AddMidiEvent(0, MIDI::kNoteOn, midiChannel, channel.Note, 127);
      channel.NoteOn = true;
      Delta = 0;
    }
  } else if (channel.NoteOn) {
    // With NoteOn cleared, the next nonzero period strikes again even at the same note.
    MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, midiChannel, channel.Note, 0);
    channel.NoteOn = false;
    Delta = 0;
  }
  RegisterLog.ReadPosition += 3;
  return Delta;
}

void NoiseControl(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Data) {
  PsgChannelState& noise = PsgChannels[kNoiseChannel];
  const int midiChannel = Offset + kNoiseChannel;
  noise.NoiseType = static_cast<std::uint8_t>((Data & 4) / 4);
  noise.NoiseRate = static_cast<std::uint8_t>(Data & 3);
  // The program change carries the whole wait, so the note off and note on follow at the same
  // moment, under the new program.
  MIDI::AddMidiEvent(Delta, MIDI::kProgramChange, midiChannel, noise.NoiseType == 0 ? 125 : 126);
  Delta = 0;
  // Rate 3 starts at 60; later latches of tone channel 2 move it.
  static constexpr std::uint8_t kNoteByRate[4] = {95, 60, 31, 60};
  noise.PreviousNote = noise.Note;
  noise.Note = kNoteByRate[noise.NoiseRate];
  MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, midiChannel, noise.PreviousNote, 0);
  MIDI::AddMidiEvent(0, MIDI::kNoteOn, midiChannel, noise.Note, 127);
  Delta = 0;
}

void Attenuation(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Data) {
  // 0xB0 gives (3 - 1) / 2 = 1, and 0xF0 gives 3, the noise channel.
  const int c = ((Data & 0x70) / 16 - 1) / 2;
  // Runs from 127 at attenuation 0 to 0 at 15, where 126.75 rounds to 127.
  const int volume = 127 - RoundHalfEven((Data & 0x0F) * 8.45);
  MIDI::AddMidiEvent(Delta, MIDI::kControlChange, Offset + c, kVolumeController, volume);
  Delta = 0;
}

}  // namespace

// Tone latches return early because ToneLatch moves the read position itself. A byte with its top
// bit clear matches neither later branch: it is stepped over and Delta keeps its value.
std::int32_t HandlePsgWrite(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Data) {
  if (IsToneLatch(Data)) return ToneLatch(Delta, Offset, Data);
  const int kind = Data & 0xF0;
  if (kind == 0xE0) {
    NoiseControl(Delta, Offset, Data);
  } else if ((Data & 0x90) == 0x90) {
    Attenuation(Delta, Offset, Data);
  }
  RegisterLog.ReadPosition += 1;
  return Delta;
}

}  // namespace basVelmora
