// The channel state that the register handlers share during a conversion.
#pragma once

#include <array>
#include <cstdint>

namespace basVelmora {

struct FmChannelState {
  std::int16_t LastOperator = 0;
  bool NoteOn = false;
  std::array<std::int16_t, 4> TotalLevel{};
  std::int16_t Volume = 0;
  std::uint8_t FrequencyHigh = 0;
  std::uint8_t Block = 0;
  std::int32_t PreviousFrequency = 0;
  std::int32_t Frequency = 0;
  std::uint8_t PreviousNote = 0;
  std::uint8_t Note = 0;
  std::int16_t BendValue = 0;
  std::uint8_t Algorithm = 0;
  std::uint8_t LeftOutput = 0;
  std::uint8_t RightOutput = 0;
  std::uint8_t PreviousPan = 0;
  std::uint8_t Pan = 0;
};

struct PsgChannelState {
  bool NoteOn = false;
  std::uint8_t PeriodLow = 0;
  std::int16_t Period = 0;
  std::uint8_t PreviousNote = 0;
  std::uint8_t Note = 0;
  std::uint8_t NoiseType = 0;
  std::uint8_t NoiseRate = 0;
};

// Index n is MIDI channel n; 0-5 are the six FM channels.
extern std::array<FmChannelState, 9> FmChannels;
// 0-2 are the tone channels, 3 the noise channel.
extern std::array<PsgChannelState, 5> PsgChannels;

extern std::uint8_t CurrentChannel;
extern std::uint8_t KeySlots;
extern bool DacEnabled;

inline constexpr std::int16_t kBendCentre = 8192;

// Clears all converter state, the register log and the track, then appends
// the 56 set-up events that open every track.
void ResetConverter();

}  // namespace basVelmora
