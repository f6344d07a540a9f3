// The state of one FM and of one PSG channel during a conversion.
#pragma once

#include <array>
#include <cstdint>

namespace velmora::convert {

struct FmChannelState {
  bool NoteOn = false;
  std::array<std::int16_t, 4> TotalLevel{};
  std::int32_t PreviousFrequency = 0;
  std::int32_t Frequency = 0;  // F-number << block
  std::uint8_t Note = 0;       // the note sounding, or last struck
  std::int16_t BendValue = 0;
  std::uint8_t Algorithm = 0;
  std::uint8_t Pan = 0;
  // With dynamics only: the velocity the note was struck at, and the
  // expression that follows its level since.
  std::uint8_t Velocity = 127;
  std::uint8_t Expression = 127;
  // Whether the last key write turned any of the channel's operators on,
  // whether or not a note sounds.
  bool KeyHeld = false;

  bool operator==(const FmChannelState&) const = default;
};

// A silent channel's expression where a piece of a log starts: set long
// before, by notes the piece never saw. Its next note sends it back to full
// as the piece is joined, if it was not full already.
inline constexpr std::uint8_t kExpressionUnknown = 0xFF;

// Whether a channel's dynamics make the same events: the velocity is read
// only under a sounding note, and a silent channel's expression only to send
// it back to full at the next note.
inline bool SameDynamics(bool noteOn, std::uint8_t velocity, std::uint8_t expression, std::uint8_t otherVelocity,
                         std::uint8_t otherExpression) {
  if (noteOn) return velocity == otherVelocity && expression == otherExpression;
  if (expression == kExpressionUnknown || otherExpression == kExpressionUnknown) return true;
  return (expression == 127) == (otherExpression == 127);
}

// Whether two channels make the same events from the same writes: the
// previous frequency is read only just after it is set, and the note of a
// channel that sounds none only once another has been struck.
// Every field is named: one added to the state fails to build here until it
// is compared (a field missed would give a wrong file, not a scan again).
inline bool SameFuture(const FmChannelState& a, const FmChannelState& b) {
  const auto& [noteOn, totalLevel, previousFrequency, frequency, note, bendValue, algorithm, pan, velocity, expression,
               keyHeld] = a;
  (void)previousFrequency;
  return noteOn == b.NoteOn && totalLevel == b.TotalLevel && frequency == b.Frequency && (!noteOn || note == b.Note) && bendValue == b.BendValue &&
         algorithm == b.Algorithm && pan == b.Pan && SameDynamics(noteOn, velocity, expression, b.Velocity, b.Expression) &&
         keyHeld == b.KeyHeld;
}

struct PsgChannelState {
  bool NoteOn = false;
  std::int16_t Period = 0;
  std::uint8_t Note = 0;
  std::uint8_t NoiseRate = 0;  // noise channel only; 3 follows tone channel 2
  bool White = false;          // noise channel only: white noise, else periodic
  // For audible notes only: the channel's attenuation (15 is silent, as at
  // power-on), whether its period gives a note, and the note sounding.
  std::uint8_t Attenuation = 15;
  bool Pitched = false;
  std::uint8_t Struck = 0;
  // With dynamics only, as for an FM channel.
  std::uint8_t Velocity = 127;
  std::uint8_t Expression = 127;

  bool operator==(const PsgChannelState&) const = default;
};

// The same for PSG channels: the note struck is read only while it sounds.
inline bool SameFuture(const PsgChannelState& a, const PsgChannelState& b) {
  const auto& [noteOn, period, note, noiseRate, white, attenuation, pitched, struck, velocity, expression] = a;
  return noteOn == b.NoteOn && period == b.Period && note == b.Note && noiseRate == b.NoiseRate &&
         white == b.White && attenuation == b.Attenuation && pitched == b.Pitched &&
         (!noteOn || struck == b.Struck) && SameDynamics(noteOn, velocity, expression, b.Velocity, b.Expression);
}

// Index n is MIDI channel n; 0-5 are the six FM channels.
using FmChannelTable = std::array<FmChannelState, 9>;
// 0-2 are the tone channels, 3 the noise channel.
using PsgChannelTable = std::array<PsgChannelState, 5>;

inline constexpr std::int16_t kBendCentre = 8192;

}  // namespace velmora::convert
