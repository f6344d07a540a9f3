// A SoundFont 2 bank as a value, and its bytes: the samples, the
// instruments that lay them over keys and velocities, and the presets a
// MIDI file's bank and program numbers pick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::soundfont {

// Sixteen-bit mono samples at their own rate, played at `RootKey` less
// `Correction` cents.
struct Sample {
  std::string Name;  // at most 20 characters are kept
  std::vector<std::int16_t> Data;
  std::uint32_t Rate = 44100;
  std::uint8_t RootKey = 60;
  std::int8_t Correction = 0;
  // The loop, [first, end) in Data, when the zone loops.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> Loop;
};

// The generators a zone sets, by their numbers in the format.
enum class Generator : std::uint16_t {
  Pan = 17,
  AttackVolEnv = 34,
  HoldVolEnv = 35,
  DecayVolEnv = 36,
  SustainVolEnv = 37,
  ReleaseVolEnv = 38,
  InitialAttenuation = 48,
  CoarseTune = 51,
  FineTune = 52,
  SampleModes = 54,
  ExclusiveClass = 57,
  OverridingRootKey = 58,
};

// Sample modes.
inline constexpr std::int16_t kNoLoop = 0;
inline constexpr std::int16_t kLoopContinuously = 1;

// A modulator, as the format records it: a source, what it changes, by how much.
struct Modulator {
  std::uint16_t Source = 0;
  std::uint16_t Destination = 0;
  std::int16_t Amount = 0;
  std::uint16_t AmountSource = 0;
  std::uint16_t Transform = 0;
};

// Modulators every synth applies unless a zone gives one of the same
// sources and destination: given with amount 0, each is turned off. The
// velocity's filter is given as synths apply it and as the format first named it.
inline constexpr Modulator kVelocityToFilter{0x0102, 8, 0, 0x0C02, 0};
inline constexpr Modulator kVelocityToFilterAsSpecified{0x0502, 8, 0, 0, 0};
inline constexpr Modulator kVolumeToAttenuation{0x0587, 48, 0, 0, 0};
// The velocity's level: 960 cB plays its square in proportion to amplitude,
// as synths do by default; 480 plays it in proportion itself.
inline constexpr Modulator kVelocityToAttenuation{0x0502, 48, 960, 0, 0};
inline constexpr Modulator kVelocityAsAmplitude{0x0502, 48, 480, 0, 0};

struct Zone {
  std::uint8_t LowKey = 0, HighKey = 127;
  std::uint8_t LowVelocity = 0, HighVelocity = 127;
  std::size_t Sample = 0;  // into Bank::Samples
  std::vector<std::pair<Generator, std::int16_t>> Generators;
  std::vector<Modulator> Modulators;  // this zone's own, over the instrument's
};

struct Instrument {
  std::string Name;
  std::vector<Zone> Zones;
  std::vector<Modulator> Modulators;  // for every zone
};

struct Preset {
  std::string Name;
  std::uint16_t Bank = 0;  // 128 is the drum kits'
  std::uint16_t Program = 0;
  std::size_t Instrument = 0;  // into Bank::Instruments
};

struct Bank {
  std::string Name;
  std::vector<Sample> Samples;
  std::vector<Instrument> Instruments;
  std::vector<Preset> Presets;
};

// The bank as a SoundFont 2.01 file.
std::vector<std::uint8_t> EncodeSoundFont(const Bank& bank);

// Seconds as the format's timecents, within what it takes.
std::int16_t Timecents(double seconds);

}  // namespace velmora::soundfont
