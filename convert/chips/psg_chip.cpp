// The SN76489 PSG: tone latches to notes, noise control to programs and
// notes, attenuation to channel volume.
#include <array>

#include "convert/scan/conversion.h"
#include "convert/chips/dynamics.h"
#include "convert/chips/frequency_to_note.h"
#include "convert/chips/rounding.h"

namespace velmora::convert {
namespace {

constexpr int kFirstPsgMidiChannel = 10;
constexpr std::size_t kNoiseChannel = 3;
constexpr int kVolumeController = 7;
constexpr int kSilent = 15;

// The MIDI volume of an attenuation (0-15), 2 dB steps spread over 0-127;
// worked out once, as envelopes write attenuations every frame.
int VolumeOf(int attenuation) {
  static const std::array<std::uint8_t, 16> kVolumes = [] {
    std::array<std::uint8_t, 16> volumes{};
    for (int a = 0; a < 16; ++a) volumes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(127 - RoundHalfEven(a * 8.45));
    return volumes;
  }();
  return kVolumes[static_cast<std::size_t>(attenuation & 0x0F)];
}

}  // namespace

std::int32_t Conversion::HandlePsgWrite(std::int32_t delta, std::uint8_t data, std::uint8_t toneData) {
  if (IsToneLatch(data)) return ToneLatch(delta, data, toneData);
  if ((data & 0xF0) == 0xE0) return NoiseControl(delta, data);
  if ((data & 0x90) == 0x90) return Attenuation(delta, data);
  return delta;  // a data byte alone changes nothing
}

std::int32_t Conversion::ToneLatch(std::int32_t delta, std::uint8_t data, std::uint8_t toneData) {
  std::size_t c = (data & 0x70) / 32;
  // Noise at rate 3 runs at tone channel 2's pitch, so its period moves the noise note.
  if (c == 2 && psg_[kNoiseChannel].NoiseRate == 3) c = kNoiseChannel;
  PsgChannelState& channel = psg_[c];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(c);
  channel.Period = static_cast<std::int16_t>((toneData & 0x3F) * 16 + (data & 0x0F));
  if (options_.Psg == PsgNotes::Audible) {
    channel.Pitched = channel.Period != 0;
    if (channel.Pitched) channel.Note = FrequencyToNote(channel.Period, 1);
    return SoundAudiblePsgNote(delta, c);
  }

  if (channel.Period != 0) {
    const std::uint8_t previous = channel.Note;
    channel.Note = FrequencyToNote(channel.Period, 1);
    if (!channel.NoteOn || channel.Note != previous) {
      ReleaseNote(delta, midiChannel, previous);
      std::int32_t now = 0;
      const int velocity = StrikeVelocity(c, now);
      StrikeNote(now, midiChannel, channel.Note, velocity);
      channel.NoteOn = true;
      return 0;
    }
  } else if (channel.NoteOn) {
    ReleaseNote(delta, midiChannel, channel.Note);
    channel.NoteOn = false;
    return 0;
  }
  return delta;
}

std::int32_t Conversion::NoiseControl(std::int32_t delta, std::uint8_t data) {
  PsgChannelState& noise = psg_[kNoiseChannel];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(kNoiseChannel);
  const int noiseType = (data & 4) / 4;
  noise.NoiseRate = static_cast<std::uint8_t>(data & 3);
  noise.White = noiseType == 1;
  track_.AddMidiEvent(delta, midi::kProgramChange, midiChannel, noiseType == 0 ? 125 : 126);
  static constexpr std::uint8_t kNoteByRate[4] = {95, 60, 31, 60};
  const std::uint8_t previous = noise.Note;
  noise.Note = kNoteByRate[noise.NoiseRate];
  if (options_.Psg == PsgNotes::Audible) {
    noise.Pitched = true;
    return SoundAudiblePsgNote(0, kNoiseChannel);
  }
  ReleaseNote(0, midiChannel, previous);
  std::int32_t now = 0;
  const int velocity = StrikeVelocity(kNoiseChannel, now);
  StrikeNote(now, midiChannel, noise.Note, velocity);
  return 0;
}

std::int32_t Conversion::Attenuation(std::int32_t delta, std::uint8_t data) {
  const int c = ((data & 0x70) / 16 - 1) / 2;
  PsgChannelState& channel = psg_[static_cast<std::size_t>(c)];
  if (options_.Dynamics) {
    // Under a sounding note, a new attenuation is the note's expression.
    channel.Attenuation = static_cast<std::uint8_t>(data & 0x0F);
    if (channel.NoteOn && channel.Attenuation < kSilent) {
      const auto expression = static_cast<std::uint8_t>(ExpressionOf(PsgAmplitude(channel.Attenuation), channel.Velocity));
      if (expression != channel.Expression) {
        channel.Expression = expression;
        track_.AddMidiEvent(delta, midi::kControlChange, kFirstPsgMidiChannel + c, kExpressionController, expression);
        delta = 0;
      }
    }
    return options_.Psg == PsgNotes::Audible ? SoundAudiblePsgNote(delta, static_cast<std::size_t>(c)) : delta;
  }
  track_.AddMidiEvent(delta, midi::kControlChange, kFirstPsgMidiChannel + c, kVolumeController, VolumeOf(data & 0x0F));
  if (options_.Psg != PsgNotes::Audible) return 0;
  channel.Attenuation = static_cast<std::uint8_t>(data & 0x0F);
  return SoundAudiblePsgNote(0, static_cast<std::size_t>(c));
}

int Conversion::StrikeVelocity(std::size_t c, std::int32_t& delta) {
  PsgChannelState& channel = psg_[c];
  if (!options_.Dynamics) return 127;
  channel.Velocity = static_cast<std::uint8_t>(VelocityOf(PsgAmplitude(channel.Attenuation)));
  if (channel.Expression != 127) {
    // The expression goes back to full with each note, before it: the note is struck at its level.
    channel.Expression = 127;
    track_.AddMidiEvent(delta, midi::kControlChange, kFirstPsgMidiChannel + static_cast<int>(c), kExpressionController, 127);
    delta = 0;
  }
  return channel.Velocity;
}

std::int32_t Conversion::SoundAudiblePsgNote(std::int32_t delta, std::size_t c) {
  PsgChannelState& channel = psg_[c];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(c);
  const bool audible = channel.Pitched && channel.Attenuation < kSilent;
  if (channel.NoteOn && (!audible || channel.Struck != channel.Note)) {
    ReleaseNote(delta, midiChannel, channel.Struck);
    channel.NoteOn = false;
    delta = 0;
  }
  if (audible && !channel.NoteOn) {
    if (options_.Dynamics) {
      const int velocity = StrikeVelocity(c, delta);
      StrikeNote(delta, midiChannel, channel.Note, velocity);
      channel.NoteOn = true;
      channel.Struck = channel.Note;
      return 0;
    }
    StrikeNote(delta, midiChannel, channel.Note, VolumeOf(channel.Attenuation));
    channel.NoteOn = true;
    channel.Struck = channel.Note;
    delta = 0;
  }
  return delta;
}

}  // namespace velmora::convert
