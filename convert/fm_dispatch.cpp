// The YM2612 register dispatcher, the frequency registers and key on/off.
#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/frequency_to_note.h"
#include "convert/register_handlers.h"
#include "midi/track_buffer.h"

namespace basVelmora {
namespace {

// Only stores the byte; the frequency changes when the low byte arrives. With Offset 3, register
// 0xA5 gives channel 1 + 3 = 4.
void LatchFrequencyHigh(std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  CurrentChannel = static_cast<std::uint8_t>(Register - 0xA4 + Offset);
  FmChannels[CurrentChannel].FrequencyHigh = Data;
}

std::int32_t WriteFrequencyLow(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  CurrentChannel = static_cast<std::uint8_t>(Register - 0xA0 + Offset);
  FmChannelState& channel = FmChannels[CurrentChannel];
  // High byte 0x22 and Data 0x69 give block 4, fNumber 2 * 256 + 105 = 617 and Frequency 617 << 4
  // = 9872, one number comparable across octaves.
  const auto block = static_cast<std::uint8_t>((channel.FrequencyHigh & 0x38) / 8);
  channel.PreviousFrequency = channel.Frequency;
  channel.Block = block;
  const std::int32_t fNumber = (channel.FrequencyHigh & 7) * 256 + Data;
  channel.Frequency = fNumber << block;
  // With no note sounding, the value just waits for the next key-on.
  if (ConversionOptions.PitchBend && channel.NoteOn) return FollowFmPitch(Delta, Offset, Register, Data);
  return Delta;
}

}  // namespace

// Delta is the time not yet given to an event. A write that emits nothing returns it unchanged,
// also when an option turns its handler off, so the time passes on to the next event.
std::int32_t HandleFmWrite(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  if (Register == 0x28) return HandleKeyOnOff(Delta, Offset, Register, Data);
  if (Register == 0x2B) {
    DacEnabled = (Data & 0x80) != 0;
    return Delta;
  }
  if (Register >= 0x40 && Register <= 0x4E) {
    return ConversionOptions.VolumeLevels ? HandleTotalLevel(Delta, Offset, Register, Data) : Delta;
  }
  if (Register >= 0xA4 && Register <= 0xA6) {
    LatchFrequencyHigh(Offset, Register, Data);
    return Delta;
  }
  if (Register >= 0xA0 && Register <= 0xA2) return WriteFrequencyLow(Delta, Offset, Register, Data);
  if (Register >= 0xB0 && Register <= 0xB2) {
    return ConversionOptions.PatchChanges ? HandleAlgorithm(Delta, Offset, Register, Data) : Delta;
  }
  if (Register >= 0xB4 && Register <= 0xB6) {
    return ConversionOptions.StereoSound ? HandleStereo(Delta, Offset, Register, Data) : Delta;
  }
  return Delta;
}

// Emits up to three events, note-off, bend and note-on, and the first takes all of Delta: with 48
// pending and a note sounding, note-off gets 48 and the others 0.
std::int32_t HandleKeyOnOff(std::int32_t& Delta, std::uint8_t /*Offset*/, std::uint8_t /*Register*/,
                            std::uint8_t Data) {
  // Channel bits 0-2 and 4-6 name the two ports' channels; 3 and 7 are unused
  // codes that land on index 3 and 6.
  CurrentChannel = static_cast<std::uint8_t>(Data & 7);
  if (CurrentChannel > 3) --CurrentChannel;
  KeySlots = static_cast<std::uint8_t>((Data & 0xF0) / 16);

  FmChannelState& channel = FmChannels[CurrentChannel];
  if (channel.NoteOn) {
    MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, CurrentChannel, channel.Note, 0);
    Delta = 0;
  }
  // The next note number comes from the full frequency, so a leftover bend would shift its pitch a
  // second time.
  if (channel.BendValue != kBendCentre) {
    channel.BendValue = kBendCentre;
    MIDI::AddMidiEvent(Delta, MIDI::kPitchBend, CurrentChannel, kBendCentre);
    Delta = 0;
  }
  // One keyed slot is enough to strike a note; only 0 is a key-off.
  if (KeySlots == 0) {
    channel.NoteOn = false;
    return Delta;
  }
  channel.PreviousNote = channel.Note;
  channel.Note = FrequencyToNote(channel.Frequency, 0);
  MIDI::AddMidiEvent(Delta, MIDI::kNoteOn, CurrentChannel, channel.Note, 127);
  channel.NoteOn = true;
  Delta = 0;
  return 0;
}

}  // namespace basVelmora
