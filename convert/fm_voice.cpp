// FM voice settings: total levels to volume, algorithms to programs, stereo
// to pan, and the DAC channel's drum hits.
#include "convert/conversion_options.h"
#include "convert/converter_state.h"
#include "convert/register_handlers.h"
#include "convert/rounding.h"
#include "midi/track_buffer.h"

namespace basVelmora {
namespace {

constexpr int kVolumeController = 7;
constexpr int kPanController = 10;
constexpr int kDacDrumChannel = 9;
constexpr int kDacDrumNote = 42;
constexpr int kFmProgram = 87;

// Whether a total-level write to `slot` touches a carrier of the algorithm,
// and the carriers' level, their stored levels AND-ed together.
bool CarrierLevel(const FmChannelState& channel, int slot, int& level) {
  // `level` is written whether or not the slot is a carrier, so callers read it only after a true
  // result. Totals are attenuations, so 0 is loudest, and an AND cannot exceed the smallest level
  // put into it.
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

std::int32_t HandleTotalLevel(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  const int r = Register - 0x40;
  // Registers run channel first, then slot: 0x4D gives r = 13, so channel Offset + 1 and slot 3.
  CurrentChannel = static_cast<std::uint8_t>(Offset + r % 4);
  const int slot = r / 4;
  FmChannelState& channel = FmChannels[CurrentChannel];
  channel.LastOperator = static_cast<std::int16_t>(slot);
  channel.TotalLevel[slot] = static_cast<std::int16_t>(Data & 0x7F);

  int level = 0;
  if (!CarrierLevel(channel, slot, level)) {
    // A modulator's level has no volume of its own, so no event is made and Delta is kept for the
    // next one.
    channel.Volume = -1;
    return Delta;
  }
  // Attenuation is turned round and scaled to 0-95: level 0 gives 95.25, so 95; level 16 gives 83;
  // level 127 gives 0.
  const int volume = RoundHalfEven((127 - level) * 0.75);
  channel.Volume = static_cast<std::int16_t>(volume);
  MIDI::AddMidiEvent(Delta, MIDI::kControlChange, CurrentChannel, kVolumeController, volume);
  Delta = 0;
  return Delta;
}

std::int32_t HandleAlgorithm(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  CurrentChannel = static_cast<std::uint8_t>(Offset + (Register - 0xB0));
  FmChannels[CurrentChannel].Algorithm = static_cast<std::uint8_t>(Data & 7);
  // The same program is sent for all eight algorithms; the stored number matters later, when
  // CarrierLevel picks the carriers.
  MIDI::AddMidiEvent(Delta, MIDI::kProgramChange, CurrentChannel, kFmProgram);
  Delta = 0;
  return Delta;
}

std::int32_t HandleStereo(std::int32_t& Delta, std::uint8_t Offset, std::uint8_t Register, std::uint8_t Data) {
  const auto index = static_cast<std::uint8_t>(Offset + (Register - 0xB4));
  CurrentChannel = index;
  FmChannelState& channel = FmChannels[index];
  channel.LeftOutput = static_cast<std::uint8_t>(Data & 0x80);
  channel.RightOutput = static_cast<std::uint8_t>(Data & 0x40);
  // The old pan is saved before the switch. With both outputs off Pan stays as it was, so the
  // comparison below sends nothing.
  channel.PreviousPan = channel.Pan;
  switch (channel.LeftOutput + channel.RightOutput) {
    case 0xC0:
      channel.Pan = 63;
      break;
    case 0x80:
      channel.Pan = 31;
      break;
    case 0x40:
      channel.Pan = 95;
      break;
    default:
      break;
  }
  // `channel` was bound before this redirect, so the pan state stays with channel 5 while the
  // events go to the drum channel.
  if (DacEnabled && index == 5) CurrentChannel = kDacDrumChannel;
  if (channel.Pan != channel.PreviousPan) {
    MIDI::AddMidiEvent(Delta, MIDI::kControlChange, CurrentChannel, kPanController, channel.Pan);
    Delta = 0;
  }
  if (CurrentChannel == kDacDrumChannel && ConversionOptions.DACSupport) {
    MIDI::AddMidiEvent(Delta, MIDI::kNoteOff, kDacDrumChannel, kDacDrumNote, 0);
    // The note-off has already used up Delta, so the new hit follows at 0, in the same instant.
    MIDI::AddMidiEvent(0, MIDI::kNoteOn, kDacDrumChannel, kDacDrumNote, 127);
    Delta = 0;
  }
  return Delta;
}

}  // namespace basVelmora
