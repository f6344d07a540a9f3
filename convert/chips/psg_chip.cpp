/*
 * Turns SN76489 bytes into MIDI events. Write sorts each byte by kind and hands it to the tone,
 * noise or attenuation handler, which updates the channel's entry in state_ and adds to the
 * ChipEvents passed in. Under PsgNotes::Audible the handlers leave starting and ending notes to
 * SoundAudibleNote, which compares the state with the note now sounding; otherwise the tone and
 * noise handlers strike notes themselves. With Dynamics, the time spent at a level is counted
 * before a handler changes that level.
 */
#include "convert/chips/psg_chip.h"

#include <array>

#include "convert/chips/dynamics.h"
#include "convert/chips/frequency_to_note.h"
#include "convert/chips/rounding.h"
#include "convert/chips/registers.h"
#include "convert/commands/gym_commands.h"

namespace velmora::convert {
namespace {

// The noise channel's index, and so also the number of tone channels below it, which is how the
// level counting uses it.
constexpr std::size_t kNoiseChannel = 3;
using midi::kExpressionController;
using midi::kVolumeController;
// Attenuation 15 counts as no sound at all; 0 to 14 are audible.
constexpr int kSilent = 15;

// The MIDI volume of an attenuation (0-15), 2 dB steps spread over 0-127;
// worked out once, as envelopes write attenuations every frame.
int VolumeOf(int attenuation) {
  static const std::array<std::uint8_t, 16> kVolumes = [] {
    std::array<std::uint8_t, 16> volumes{};
    // Attenuation 1 gives 127 - 8 = 119, 14 gives 127 - 118 = 9, and 15 gives 126.75, rounded to
    // 127, so volume 0.
    for (int a = 0; a < 16; ++a) volumes[static_cast<std::size_t>(a)] = static_cast<std::uint8_t>(127 - RoundHalfEven(a * 8.45));
    return volumes;
  }();
  return kVolumes[static_cast<std::size_t>(attenuation & 0x0F)];
}

}  // namespace

void PsgChip::CountLevel(ChipEvents& events, std::size_t c, std::int64_t frame) const {
  PsgLevels& levels = events.Levels;
  const PsgChannelState& channel = state_.Channels[c];
  // Only frames in which a note was on and audible are added, under the attenuation it had.
  if (channel.NoteOn && channel.Attenuation < kSilent) levels.Frames[c][channel.Attenuation] += frame - levels.Since[c];
  // This moves on even when nothing was added, or a silent stretch would later be credited to the
  // next level.
  levels.Since[c] = frame;
}

void PsgChip::CountLevels(ChipEvents& events, std::int64_t frame) const {
  if (!options_.Dynamics) return;
  for (std::size_t c = 0; c < kNoiseChannel; ++c) CountLevel(events, c, frame);
}

void PsgChip::Write(ChipEvents& events, std::uint8_t data, std::uint8_t toneData) {
  // A latch or attenuation changes its channel's level from now.
  if (options_.Dynamics && sn76489::IsLatch(data) && sn76489::ChannelOf(data) < kNoiseChannel) {
    // This has to come before the handlers below, while the state still holds the old note and
    // attenuation.
    CountLevel(events, sn76489::ChannelOf(data), events.Levels.Frame);
  }
  if (IsToneLatch(data)) return ToneLatch(events, data, toneData);
  if (sn76489::IsNoiseControl(data)) return NoiseControl(events, data);
  if (sn76489::IsAttenuation(data)) return Attenuation(events, data);
  // a data byte alone changes nothing
}

void PsgChip::Strike(ChipEvents& events, int midiChannel, int note, int velocity) {
  events.Strike(midiChannel, note, velocity);
  const PsgChannelState& noise = state_.Channels[kNoiseChannel];
  if (options_.PsgDrums && midiChannel == kFirstPsgMidiChannel + static_cast<int>(kNoiseChannel)) {
    // The period is passed on only at rate 3, where it sets the noise's pitch; at other rates a
    // leftover period is replaced by 0.
    events.NoiseStrikes.push_back({noise.NoiseRate, noise.White, noise.NoiseRate == 3 ? noise.Period : std::int16_t{0}});
  }
}

void PsgChip::ToneLatch(ChipEvents& events, std::uint8_t data, std::uint8_t toneData) {
  std::size_t c = sn76489::ChannelOf(data);
  // Noise at rate 3 runs at tone channel 2's pitch, so its period moves the noise note.
  if (c == 2 && state_.Channels[kNoiseChannel].NoiseRate == 3) c = kNoiseChannel;
  PsgChannelState& channel = state_.Channels[c];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(c);
  // Data 0x8E with toneData 0x0F gives 15 * 16 + 14 = 254, which FrequencyToNote maps to note 69.
  channel.Period = static_cast<std::int16_t>(sn76489::TonePeriod(data, toneData));
  if (options_.Psg == PsgNotes::Audible) {
    // Period 0 has no pitch: Note keeps its last value, but SoundAudibleNote ends whatever is
    // sounding.
    channel.Pitched = channel.Period != 0;
    if (channel.Pitched) channel.Note = FrequencyToNote(channel.Period, 1);
    return SoundAudibleNote(events, c);
  }

  if (channel.Period != 0) {
    const std::uint8_t previous = channel.Note;
    channel.Note = FrequencyToNote(channel.Period, 1);
    // Small period changes often stay on one note: 254 and 255 both give 69, so moving between
    // them does not strike again.
    if (!channel.NoteOn || channel.Note != previous) {
      events.Release(midiChannel, previous);
      const int velocity = StrikeVelocity(events, c);
      Strike(events, midiChannel, channel.Note, velocity);
      channel.NoteOn = true;
    }
  } else if (channel.NoteOn) {
    events.Release(midiChannel, channel.Note);
    channel.NoteOn = false;
  }
}

void PsgChip::NoiseControl(ChipEvents& events, std::uint8_t data) {
  PsgChannelState& noise = state_.Channels[kNoiseChannel];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(kNoiseChannel);
  const int noiseType = sn76489::kNoiseWhite.Of(data);
  const std::uint8_t rate = static_cast<std::uint8_t>(sn76489::kNoiseRate.Of(data));
  // Tone 2's period is kept on the noise while the noise runs at it, so that
  // its strikes tell the period; it goes back to tone 2 when the noise leaves it.
  if (options_.PsgDrums && (rate == 3) != (noise.NoiseRate == 3)) {
    PsgChannelState& tone = state_.Channels[2];
    if (rate == 3) noise.Period = tone.Period;
    else tone.Period = noise.Period;
  }
  noise.NoiseRate = rate;
  noise.White = noiseType == 1;
  // Sent ahead of any strike below, so that a new note starts with the new program.
  events.Track.Add(midi::kProgramChange, midiChannel, noiseType == 0 ? 125 : 126);
  // The rate field is two bits wide, so it cannot index past the table. Rate 3 begins at 60, and
  // the next channel 2 latch with a non-zero period replaces that with a note worked out from the
  // period.
  static constexpr std::uint8_t kNoteByRate[4] = {95, 60, 31, 60};
  const std::uint8_t previous = noise.Note;
  noise.Note = kNoteByRate[noise.NoiseRate];
  if (options_.Psg == PsgNotes::Audible) {
    // A channel 2 latch with period 0 may have cleared this while the noise ran at rate 3.
    noise.Pitched = true;
    return SoundAudibleNote(events, kNoiseChannel);
  }
  // In this mode every noise control byte strikes again, even when the note is the same.
  events.Release(midiChannel, previous);
  const int velocity = StrikeVelocity(events, kNoiseChannel);
  Strike(events, midiChannel, noise.Note, velocity);
}

void PsgChip::Attenuation(ChipEvents& events, std::uint8_t data) {
  const int c = static_cast<int>(sn76489::ChannelOf(data));
  PsgChannelState& channel = state_.Channels[static_cast<std::size_t>(c)];
  if (options_.Dynamics) {
    // Under a sounding note, a new attenuation is the note's expression.
    channel.Attenuation = static_cast<std::uint8_t>(sn76489::kLowBits.Of(data));
    if (channel.NoteOn && channel.Attenuation < kSilent) {
      // Expression is worked out against the velocity the note was struck with, since that
      // velocity cannot change while the note sounds.
      const auto expression = static_cast<std::uint8_t>(ExpressionOf(PsgAmplitude(channel.Attenuation), channel.Velocity));
      if (expression != channel.Expression) {
        channel.Expression = expression;
        events.Track.Add(midi::kControlChange, kFirstPsgMidiChannel + c, kExpressionController, expression);
      }
    }
    // Reaching 15 ends the note here, and leaving 15 strikes one at the new attenuation, which is
    // why the attenuation is stored first.
    if (options_.Psg == PsgNotes::Audible) SoundAudibleNote(events, static_cast<std::size_t>(c));
    return;
  }
  events.Track.Add(midi::kControlChange, kFirstPsgMidiChannel + c, kVolumeController, VolumeOf(sn76489::kLowBits.Of(data)));
  if (options_.Psg != PsgNotes::Audible) return;
  // Without dynamics, only the audible mode reads the stored attenuation.
  channel.Attenuation = static_cast<std::uint8_t>(sn76489::kLowBits.Of(data));
  SoundAudibleNote(events, static_cast<std::size_t>(c));
}

int PsgChip::StrikeVelocity(ChipEvents& events, std::size_t c) {
  PsgChannelState& channel = state_.Channels[c];
  // Full velocity, because the channel volume controller carries the level when dynamics are off.
  if (!options_.Dynamics) return 127;
  // Kept so that Attenuation can scale later expression values to this strike.
  channel.Velocity = static_cast<std::uint8_t>(VelocityOf(PsgAmplitude(channel.Attenuation)));
  // The expression goes back to full with each note, before it: the note is struck at its level.
  events.ExpressionToFull(channel.Expression, kFirstPsgMidiChannel + static_cast<int>(c));
  return channel.Velocity;
}

void PsgChip::SoundAudibleNote(ChipEvents& events, std::size_t c) {
  PsgChannelState& channel = state_.Channels[c];
  const int midiChannel = kFirstPsgMidiChannel + static_cast<int>(c);
  const bool audible = channel.Pitched && channel.Attenuation < kSilent;
  // Struck is the note really sounding, while Note is the one now wanted and may already have
  // changed, so the release must name Struck.
  if (channel.NoteOn && (!audible || channel.Struck != channel.Note)) {
    events.Release(midiChannel, channel.Struck);
    channel.NoteOn = false;
  }
  // A change of pitch passes through both blocks: with Struck 69 and Note 71, 69 is released above
  // and 71 struck here.
  if (audible && !channel.NoteOn) {
    // An audible attenuation gives at least 9 from VolumeOf, so this never becomes velocity 0,
    // which MIDI takes as a note off.
    const int velocity = options_.Dynamics ? StrikeVelocity(events, c) : VolumeOf(channel.Attenuation);
    Strike(events, midiChannel, channel.Note, velocity);
    channel.NoteOn = true;
    channel.Struck = channel.Note;
  }
}

}  // namespace velmora::convert
