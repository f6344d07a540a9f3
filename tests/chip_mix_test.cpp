// The chip mix: each channel's volume from how loud the chips play its notes
// against how loud the synth plays them, set once at the start.
#include "convert/passes/chip_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "convert/analysis/voice_sound.h"
#include "midi/track_messages.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::ChipMixVolumes;
using velmora::convert::DrumKit;
using velmora::convert::FmOperator;
using velmora::convert::FmVoice;
using velmora::convert::FoundVoices;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The messages of a closed track of `events`.
velmora::midi::TrackMessages MessagesOf(const Bytes& events) {
  return velmora::midi::ReadTrackMessages(Concat({events, kEnd}));
}

// Notes of a quarter second, one every 15 frames, at `velocity` on `channel`.
Bytes Notes(int channel, int velocity, int count = 8) {
  Bytes events;
  for (int i = 0; i < count; ++i) events = Concat({events, NoteOn(i == 0 ? 0 : 15, channel, 60 + i % 3, velocity), NoteOff(15, channel, 60 + i % 3)});
  return events;
}

// A program of those measured, about `db` louder than `program` at note 60 over a quarter second.
int LouderProgram(int program, double db) {
  const double base = velmora::convert::GmProgramLevel(program, 60, 0.25);
  for (int other = 0; other < 112; ++other) {
    if (velmora::convert::GmProgramLevel(other, 60, 0.25) > base + db) return other;
  }
  return -1;
}

// A track of one FM channel after another: their set-up, then their notes.
Bytes TwoFmChannels(int program0, int program1, int velocity0, int velocity1) {
  return Concat({Program(0, 0, program0), Program(0, 1, program1), Control(0, 0, 7, 100), Control(0, 1, 7, 100),
                 Notes(0, velocity0), Notes(1, velocity1)});
}

TEST(ChipMix, AProgramThatPlaysLouderGetsALowerVolumeAndTheLoudestPart127) {
  const int quiet = 0;
  const int loud = LouderProgram(quiet, 6);
  ASSERT_GE(loud, 0);
  const auto volumes = ChipMixVolumes(MessagesOf(TwoFmChannels(quiet, loud, 100, 100)), {}, {});
  EXPECT_EQ(volumes[0], 127);
  EXPECT_LT(volumes[1], 100);
  // No note, no volume: the rest keep what they have.
  for (int channel = 2; channel < 16; ++channel) EXPECT_EQ(volumes[static_cast<std::size_t>(channel)], 0) << channel;
}

TEST(ChipMix, HowHardAChannelPlaysIsTheVelocitiesNotItsVolume) {
  // Softer notes are softer on the chips and in the synth alike.
  const auto hard = ChipMixVolumes(MessagesOf(TwoFmChannels(0, 0, 120, 100)), {}, {});
  const auto soft = ChipMixVolumes(MessagesOf(TwoFmChannels(0, 0, 40, 100)), {}, {});
  EXPECT_EQ(hard[0], soft[0]);
  EXPECT_EQ(hard[1], soft[1]);
}


// One carrier held at the level the velocity tells is heard as the velocity
// says; a voice whose only carrier among four is heard plays the mean of the
// four, a quarter of its amplitude, so its channel is turned up.
TEST(ChipMix, AVoiceOfOneCarrierHeardAmongSilentOnesIsTurnedUp) {
  FmOperator held{.DetuneMultiple = 1, .TotalLevel = 0, .ScaleAttack = 0x1F, .AmDecay = 0, .SustainRate = 0,
                  .SustainRelease = 0x0F, .SsgEg = 0};
  FmOperator silent = held;
  silent.TotalLevel = 127;
  FoundVoices voices;
  voices.Voices = {FmVoice{.AlgorithmFeedback = 7, .Operators = {held, silent, silent, silent}},
                   FmVoice{.AlgorithmFeedback = 0, .Operators = {silent, silent, silent, held}}};
  for (int i = 0; i < 8; ++i) {
    voices.Uses.push_back({.Frame = 15 * i, .Channel = static_cast<std::uint8_t>(i % 2),
                           .Voice = static_cast<std::uint16_t>(i % 2), .Note = 60});
  }
  const auto volumes = ChipMixVolumes(MessagesOf(TwoFmChannels(0, 0, 100, 100)), {}, voices);
  // Four times the amplitude: the volume's square twice as loud, the volume 2^(1/2) times.
  EXPECT_EQ(volumes[0], 127);
  EXPECT_NEAR(volumes[1], 127 / 2.0, 2);
}

// The energies counted fast are those counted note by note, to the bit: a
// busy track of FM, PSG and drum notes whose lengths, keys and programs
// repeat (the values kept) and collide in the kept values' slots, PSG drums
// overlapping under the noise's fades, and notes left sounding at the end.
TEST(ChipMix, EnergiesCountedFastAreThoseCountedNoteByNote) {
  std::mt19937 random(59);
  FoundVoices voices;
  for (int v = 0; v < 4; ++v) {
    FmVoice voice;
    voice.AlgorithmFeedback = static_cast<std::uint8_t>(random() & 0x3F);
    for (FmOperator& op : voice.Operators) {
      op = {static_cast<std::uint8_t>(random() & 0x7F), static_cast<std::uint8_t>(random() % 40),
            static_cast<std::uint8_t>(0x10 | (random() & 0x0F)), static_cast<std::uint8_t>(random() & 0x1F),
            static_cast<std::uint8_t>(random() & 0x1F), static_cast<std::uint8_t>(random() & 0xFF), 0};
    }
    voices.Voices.push_back(voice);
  }
  for (int i = 0; i < 24; ++i) {
    voices.Uses.push_back({.Frame = 10 * i, .Channel = static_cast<std::uint8_t>(i % 6),
                           .Voice = static_cast<std::uint16_t>(i % 4), .Note = 60});
  }
  const std::vector<int> channels{0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 14, 15};
  Bytes events;
  for (int i = 0; i < 20000; ++i) {
    const int delta = static_cast<int>(random() % 4 == 0 ? random() % 90 : random() % 3);
    const int channel = channels[random() % channels.size()];
    const int key = channel == 14 ? 35 + static_cast<int>(random() % 12) : 30 + static_cast<int>(random() % 60);
    switch (random() % 8) {
      case 0: events = Concat({events, Program(delta, channel, static_cast<int>(random() % 112))}); break;
      case 1: events = Concat({events, Control(delta, 13, 11, static_cast<int>(random() % 128))}); break;
      case 2: events = Concat({events, Control(delta, channel, 10, random() % 2 == 0 ? 63 : 127)}); break;
      case 3: case 4: events = Concat({events, NoteOff(delta, channel, key)}); break;
      default: events = Concat({events, NoteOn(delta, channel, key, 1 + static_cast<int>(random() % 127))}); break;
    }
  }
  const auto track = MessagesOf(events);
  const auto fast = velmora::convert::ChipMixEnergies(track, {}, voices, 0.7);
  const auto slow = velmora::convert::ChipMixEnergiesNoteByNote(track, {}, voices, 0.7);
  for (std::size_t channel = 0; channel < 16; ++channel) {
    EXPECT_EQ(std::memcmp(&fast.Chip[channel], &slow.Chip[channel], sizeof(double)), 0) << "channel " << channel;
    EXPECT_EQ(std::memcmp(&fast.Synth[channel], &slow.Synth[channel], sizeof(double)), 0) << "channel " << channel;
  }
  EXPECT_GT(fast.Chip[14], 0) << "the PSG drums are counted";
  EXPECT_GT(fast.Synth[0], 0) << "the FM notes are counted";
}

// By the volumes each channel is given: what the track's start and its drums come to.
struct VolumesCase {
  const char* name;
  std::vector<std::pair<int, int>> volumes;  // channel, volume
  Bytes expected;
};

class SetChannelVolumes : public ::testing::TestWithParam<VolumesCase> {};

TEST_P(SetChannelVolumes, TheSetUpTakesTheMixAndTheDrumChannelTheLouderDrums) {
  const Bytes events = Concat({Control(0, 0, 7, 100), Control(0, 10, 7, 100), NoteOn(0, 9, 36, 90),
                               NoteOn(0, 0, 60, 90), NoteOn(0, 14, 42, 80), Control(30, 0, 7, 50), NoteOff(0, 9, 36),
                               NoteOff(0, 14, 42), NoteOff(10, 0, 60), NoteOn(0, 14, 42, 120), NoteOff(5, 14, 42)});
  std::array<int, 16> volumes{};
  for (const auto& [channel, volume] : GetParam().volumes) volumes[static_cast<std::size_t>(channel)] = volume;
  const Bytes mixed = WithMessagesChanged(events, [&](velmora::midi::TrackMessages& messages) {
    velmora::convert::SetChannelVolumes(messages, volumes);
  });
  EXPECT_EQ(mixed, Concat({GetParam().expected, kEnd}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetChannelVolumes,
    ::testing::Values(
        // The drum channel has no volume in the set-up: one before the first hit.
        VolumesCase{"the DAC's drums louder", {{0, 90}, {9, 70}, {10, 40}, {14, 35}},
                    Concat({Control(0, 0, 7, 90), Control(0, 10, 7, 40), Control(0, 9, 7, 70), NoteOn(0, 9, 36, 90),
                            NoteOn(0, 0, 60, 90), NoteOn(0, 14, 42, 40), Control(30, 0, 7, 50), NoteOff(0, 9, 36),
                            NoteOff(0, 14, 42), NoteOff(10, 0, 60), NoteOn(0, 14, 42, 60), NoteOff(5, 14, 42)})},
        VolumesCase{"the PSG's drums louder", {{9, 50}, {14, 100}},
                    Concat({Control(0, 0, 7, 100), Control(0, 10, 7, 100), Control(0, 9, 7, 100),
                            NoteOn(0, 9, 36, 45), NoteOn(0, 0, 60, 90), NoteOn(0, 14, 42, 80), Control(30, 0, 7, 50),
                            NoteOff(0, 9, 36), NoteOff(0, 14, 42), NoteOff(10, 0, 60), NoteOn(0, 14, 42, 120),
                            NoteOff(5, 14, 42)})},
        // Their own track carries the volume, as it is the drum channel's in the file.
        VolumesCase{"only the PSG's drums", {{14, 64}},
                    Concat({Control(0, 0, 7, 100), Control(0, 10, 7, 100), Control(0, 14, 7, 64),
                            NoteOn(0, 9, 36, 90), NoteOn(0, 0, 60, 90), NoteOn(0, 14, 42, 80), Control(30, 0, 7, 50),
                            NoteOff(0, 9, 36), NoteOff(0, 14, 42), NoteOff(10, 0, 60), NoteOn(0, 14, 42, 120),
                            NoteOff(5, 14, 42)})},
        VolumesCase{"nothing to set", {}, Concat({Control(0, 0, 7, 100), Control(0, 10, 7, 100), NoteOn(0, 9, 36, 90),
                                                   NoteOn(0, 0, 60, 90), NoteOn(0, 14, 42, 80), Control(30, 0, 7, 50),
                                                   NoteOff(0, 9, 36), NoteOff(0, 14, 42), NoteOff(10, 0, 60),
                                                   NoteOn(0, 14, 42, 120), NoteOff(5, 14, 42)})}),
    [](const auto& info) { return SafeName(info.param.name); });

TEST(HeldPower, CarriersAddUpAndDieAwayAsTheirEnvelopes) {
  FmOperator held{.DetuneMultiple = 1, .TotalLevel = 0, .ScaleAttack = 0x1F, .AmDecay = 0, .SustainRate = 0,
                  .SustainRelease = 0x0F, .SsgEg = 0};
  FmOperator silent = held;
  silent.TotalLevel = 127;
  FmOperator struck = held;
  struck.AmDecay = 0x0C;        // falls fast
  struck.SustainRelease = 0xFF;  // to the bottom
  const auto voice = [](int algorithm, FmOperator a, FmOperator b, FmOperator c, FmOperator d) {
    return FmVoice{.AlgorithmFeedback = static_cast<std::uint8_t>(algorithm), .Operators = {a, b, c, d}};
  };
  EXPECT_NEAR(velmora::convert::HeldPower(voice(7, held, silent, silent, silent), 0.5), 1, 1e-3);
  // Two carriers at one multiple sound in phase: twice the amplitude, as
  // libgme renders them (6 dB up); at multiples 1 and 2 their powers add (3 dB).
  EXPECT_NEAR(velmora::convert::HeldPower(voice(7, held, held, silent, silent), 0.5), 4, 1e-3);
  FmOperator octave = held;
  octave.DetuneMultiple = 2;
  EXPECT_NEAR(velmora::convert::HeldPower(voice(7, held, octave, silent, silent), 0.5), 2, 1e-3);
  // Algorithm 5's three carriers with no modulator heard: in phase, 9.5 dB up, as libgme has it.
  EXPECT_NEAR(velmora::convert::HeldPower(voice(5, silent, held, held, held), 0.5), 9, 1e-3);
  // Algorithm 4's two carriers, each under a modulator of its own: their phases part, their powers add.
  FmOperator modulating = held;
  modulating.TotalLevel = 30;
  EXPECT_NEAR(velmora::convert::HeldPower(voice(4, modulating, modulating, held, held), 0.5), 2, 1e-3);
  // A modulator is no part of the sound's level.
  EXPECT_NEAR(velmora::convert::HeldPower(voice(0, held, held, held, silent), 0.5), 0, 1e-3);
  const double shortNote = velmora::convert::HeldPower(voice(0, silent, silent, silent, struck), 0.1);
  const double longNote = velmora::convert::HeldPower(voice(0, silent, silent, silent, struck), 1.0);
  EXPECT_LT(shortNote, 1);
  EXPECT_LT(longNote, shortNote / 2);
  // An SSG-EG shape that decays once, then holds loud, is near full by a second; one that repeats its decay is not.
  FmOperator shaped = struck;
  shaped.SsgEg = 0x0B;
  EXPECT_GT(velmora::convert::HeldPower(voice(0, silent, silent, silent, shaped), 1.0), 0.5);
  shaped.SsgEg = 0x08;
  EXPECT_LT(velmora::convert::HeldPower(voice(0, silent, silent, silent, shaped), 1.0), 0.3);
}

// The powers at many lengths, the envelopes stepped once, are each
// length's own, to the bit; and a channel's power between the lengths it
// is known at lies between theirs.
TEST(HeldPower, AtManyLengthsInOneStepIsEachLengthsOwn) {
  std::mt19937 random(41);
  for (int round = 0; round < 40; ++round) {
    FmVoice voice;
    voice.AlgorithmFeedback = static_cast<std::uint8_t>(random() & 0x3F);
    for (FmOperator& op : voice.Operators) {
      op = {static_cast<std::uint8_t>(random() & 0x7F), static_cast<std::uint8_t>(random() % 60),
            static_cast<std::uint8_t>(random() & 0xDF), static_cast<std::uint8_t>(random() & 0x9F),
            static_cast<std::uint8_t>(random() & 0x1F), static_cast<std::uint8_t>(random() & 0xFF),
            static_cast<std::uint8_t>(random() % 2 == 0 ? 0x08 | (random() & 7) : 0)};
    }
    std::vector<double> lengths;
    for (int k = 0; k < 6; ++k) lengths.push_back(static_cast<double>(random() % 1400) / 1000);
    const std::vector<double> together = velmora::convert::HeldPowers(voice, lengths);
    ASSERT_EQ(together.size(), lengths.size());
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      EXPECT_EQ(together[k], velmora::convert::HeldPower(voice, lengths[k])) << "round " << round << ", " << lengths[k] << " s";
    }
  }
  velmora::convert::HeldLengthPowers powers{};
  for (std::size_t k = 0; k < powers.size(); ++k) powers[k] = 1.0 / static_cast<double>(k + 1);
  EXPECT_DOUBLE_EQ(velmora::convert::CarrierPowerFor(powers, 1.0 / 64), 1.0);
  EXPECT_DOUBLE_EQ(velmora::convert::CarrierPowerFor(powers, 0.001), 1.0);
  EXPECT_DOUBLE_EQ(velmora::convert::CarrierPowerFor(powers, 1.0), 1.0 / 7);
  EXPECT_DOUBLE_EQ(velmora::convert::CarrierPowerFor(powers, 9.0), 1.0 / 7);
  EXPECT_DOUBLE_EQ(velmora::convert::CarrierPowerFor(powers, std::sqrt(2.0) / 64), 0.75);
}

}  // namespace
