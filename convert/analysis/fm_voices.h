// The FM voices a log plays: at every key on, the channel's registers say
// exactly which sound plays. A voice is those registers with its carriers'
// total levels left out, since games set those for volume.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace velmora::convert {

// One operator's registers, as written: 0x30 detune and multiple, 0x40
// total level, 0x50 rate scaling and attack, 0x60 AM and decay, 0x70
// sustain rate, 0x80 sustain level and release, 0x90 SSG-EG.
struct FmOperator {
  std::uint8_t DetuneMultiple = 0, TotalLevel = 0, ScaleAttack = 0, AmDecay = 0, SustainRate = 0, SustainRelease = 0,
               SsgEg = 0;
  bool operator==(const FmOperator&) const = default;
};

// A channel's voice: 0xB0 algorithm and feedback, and its operators in the
// chip's register order (the slots at register offsets +0, +4, +8, +12).
struct FmVoice {
  std::uint8_t AlgorithmFeedback = 0;
  std::array<FmOperator, 4> Operators{};
  // Channel 3 in the chip's special mode (0x27): the operators at register
  // slots 0, 1 and 2 sound at frequencies of their own (0xA9, 0xA8, 0xAA
  // with their block and high bits, as block << 11 | number), whatever the
  // note; only slot 3 follows the channel's. Elsewhere false and all 0.
  bool OwnFrequencies = false;
  std::array<std::uint16_t, 3> Frequencies{};

  int Algorithm() const { return AlgorithmFeedback & 7; }
  int Feedback() const { return (AlgorithmFeedback >> 3) & 7; }
  // Whether the operator at register slot `slot` is heard, not a modulator.
  bool IsCarrier(int slot) const;
  // Every carrier at total level 127: no sound.
  bool Silent() const;
  // The voice with its carriers' total levels at 0: what tells voices apart.
  FmVoice Sound() const;
  bool operator==(const FmVoice&) const = default;
};

// In channel 3's special mode, the low register of each of register slots
// 0, 1, 2 (operators 1, 3, 2) own frequency; its high register is 4 above.
inline constexpr std::array<std::uint8_t, 3> kOwnFrequencyLow{0xA9, 0xA8, 0xAA};

// A voice, register for register: what tells voices apart, in a map's key.
using VoiceBytes = std::array<std::uint8_t, 36>;
VoiceBytes BytesOf(const FmVoice& voice);

// A key on of a voice: when, on which FM channel (0 to 5), which voice, at which note.
// A key on, in 12 bytes: a long log has millions, all held until the file is written.
struct VoiceUse {
  std::int32_t Frame = 0;   // a log of at most 2 GiB has fewer than 2^31 frames
  std::uint8_t Channel = 0;
  std::uint16_t Voice = 0;  // a piece keeps at most 4,096, a song 64
  std::uint8_t Note = 60;

  bool operator==(const VoiceUse&) const = default;
};

struct FoundVoices {
  // In the order first heard, each with the carriers' levels of its loudest note.
  std::vector<FmVoice> Voices;
  std::vector<VoiceUse> Uses;  // in order
  std::size_t Distinct = 0;    // voices heard, those beyond the cap included (counted up to 100,000 more)

  bool operator==(const FoundVoices&) const = default;
};

// No song keeps more voices than this; a further one is the closest kept.
inline constexpr std::size_t kMostVoices = 64;

// Reads the command stream for its voices, from start to end. Channel 6
// while the DAC plays has none; a key on whose carriers are all at 127 is none.
FoundVoices FindVoices(std::span<const std::uint8_t> commands);

struct VoiceSplit {
  // Pieces read at once; 0 takes one for each processor the program may use.
  std::size_t Pieces = 0;
  // No piece is smaller: a log under twice this is read in one.
  std::size_t SmallestPiece = std::size_t{4} << 20;
  // The most threads that read at once, and the pieces where none are given; 0: one for each usable processor.
  unsigned Threads = 0;
  // Told, from any of the threads, of each stretch of about ReadStep bytes
  // each time it is read, so that its memory can go (what is let go of is
  // read again from the file).
  std::function<void(std::span<const std::uint8_t>)> Read;
  std::size_t ReadStep = std::size_t{4} << 20;
};

// The same voices, read in pieces side by side: each piece first for the
// registers it leaves, then for its key ons from the registers before it.
FoundVoices FindVoicesSideBySide(std::span<const std::uint8_t> commands, const VoiceSplit& split = {});

}  // namespace velmora::convert
