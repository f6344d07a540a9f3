// FM voices that strike like drums, as hits on the drum channel; voices that
// play a tune, plucked ones too, keep their notes.
#include "convert/passes/fm_drums.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "convert/analysis/drum_keys.h"
#include "convert/convert.h"
#include "midi/track_messages.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::FmOperator;
using velmora::convert::FmVoice;

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// An operator as the registers hold it: multiple, total level, attack,
// first decay, second decay, sustain level, release.
FmOperator Op(int multiple, int level, int attack, int decay, int sustain, int sustainLevel, int release) {
  FmOperator op;
  op.DetuneMultiple = static_cast<std::uint8_t>(multiple);
  op.TotalLevel = static_cast<std::uint8_t>(level);
  op.ScaleAttack = static_cast<std::uint8_t>(attack);
  op.AmDecay = static_cast<std::uint8_t>(decay);
  op.SustainRate = static_cast<std::uint8_t>(sustain);
  op.SustainRelease = static_cast<std::uint8_t>(sustainLevel << 4 | release);
  return op;
}

// A hiss that dies at once: four operators in a chain at high multiples,
// the first fed back on itself at full, each modulating the next hard.
FmVoice Hiss() {
  FmVoice voice;
  voice.AlgorithmFeedback = 0 | 7 << 3;
  voice.Operators = {Op(15, 0, 31, 24, 24, 15, 15), Op(13, 0, 31, 24, 24, 15, 15), Op(11, 0, 31, 24, 24, 15, 15),
                     Op(1, 0, 31, 22, 22, 15, 15)};
  return voice;
}

// The same hiss held: nothing decays.
FmVoice HeldHiss() {
  FmVoice voice = Hiss();
  for (FmOperator& op : voice.Operators) op.AmDecay = op.SustainRate = 0;
  return voice;
}

// A plucked sine: one carrier at the channel's frequency, dying away.
FmVoice Pluck() {
  FmVoice voice;
  voice.AlgorithmFeedback = 7;
  voice.Operators = {Op(1, 127, 31, 0, 0, 0, 15), Op(1, 127, 31, 0, 0, 0, 15), Op(1, 127, 31, 0, 0, 0, 15),
                     Op(1, 0, 31, 9, 9, 15, 15)};
  return voice;
}

TEST(FmDrumSound, AHissIsNoiseAndAPluckIsItsNote) {
  const velmora::convert::SampleSound hiss = velmora::convert::DrumSoundOf(Hiss(), 72, 0.1);
  EXPECT_FALSE(velmora::convert::Tonal(hiss)) << hiss.Periodicity << " " << hiss.CrossingsHz;
  EXPECT_GT(hiss.CrossingsHz, 3000);
  EXPECT_LE(hiss.Seconds, 0.1 + 1e-9);
  const velmora::convert::SampleSound pluck = velmora::convert::DrumSoundOf(Pluck(), 45, 1.0);
  EXPECT_GT(pluck.Periodicity, 0.9);
  // At A, in some octave: the autocorrelation may take two periods for one.
  ASSERT_GT(pluck.PitchHz, 0);
  EXPECT_NEAR(std::remainder(12 * std::log2(pluck.PitchHz / 110), 12.0), 0, 0.5) << pluck.PitchHz;
  // Held a second, it is heard until it is 40 dB down, well before.
  EXPECT_LT(pluck.Seconds, 0.9);
}

// The voices of a track of two FM channels: the hiss (voice 0) on both,
// the pluck (voice 1) on channel 1 after it. Both strike like drums by the
// rule that marks them; only the hiss is heard as one.
struct Fixture {
  velmora::convert::FoundVoices Found;
  std::vector<bool> Drums{true, true};
  Fixture() {
    Found.Voices = {Hiss(), Pluck()};
    Found.Uses = {{0, 0, 0, 72}, {2, 1, 0, 72}, {8, 0, 0, 72}, {22, 1, 1, 45}, {32, 1, 1, 45}};
  }
};

TEST(FmVoicesAsDrums, MovesTheHitsOfADrumAndLeavesATuneOnAPluck) {
  Fixture fixture;
  // Channel 0 strikes the hiss at 0 and 8; channel 1 at 2 (held over the
  // hit at 8), then the pluck at 22 and 32.
  const Bytes events = Concat({NoteOn(0, 0, 72), NoteOn(2, 1, 72), NoteOff(2, 0, 72), NoteOn(4, 0, 72),
                               NoteOff(4, 0, 72), NoteOff(2, 1, 72), NoteOn(8, 1, 45), NoteOff(6, 1, 45),
                               NoteOn(4, 1, 45), NoteOff(6, 1, 45), kEnd});
  velmora::midi::TrackMessages track = velmora::midi::ReadTrackMessages(events);
  ASSERT_TRUE(track.Read);
  const std::vector<velmora::convert::FmDrum> kit =
      velmora::convert::FmVoicesAsDrums(track, fixture.Found, fixture.Drums, {}, 15);
  ASSERT_EQ(kit.size(), 1u);
  EXPECT_EQ(kit[0].Voice, 0u);
  EXPECT_EQ(kit[0].Hits, 3);
  const auto key = static_cast<std::uint8_t>(kit[0].Key);
  // A hiss this short is a hat or a snare.
  EXPECT_TRUE(key == 42 || key == 38) << static_cast<int>(key);
  bool tooLong = false;
  // Each hit still sounding when the other channel strikes the key again ends there.
  EXPECT_EQ(velmora::midi::WriteTrackMessages(track, tooLong),
            Concat({NoteOn(0, 15, key), NoteOff(2, 15, key), NoteOn(0, 15, key), NoteOff(6, 15, key),
                    NoteOn(0, 15, key), NoteOff(4, 15, key), NoteOn(10, 1, 45), NoteOff(6, 1, 45),
                    NoteOn(4, 1, 45), NoteOff(6, 1, 45), kEnd}));
}

TEST(FmVoicesAsDrums, TakesNoKeyTheDacKitHasAndMovesNothingWithoutADrum) {
  Fixture fixture;
  const Bytes events = Concat({NoteOn(0, 0, 72), NoteOff(4, 0, 72), kEnd});
  velmora::midi::TrackMessages first = velmora::midi::ReadTrackMessages(events);
  const auto alone = velmora::convert::FmVoicesAsDrums(first, fixture.Found, fixture.Drums, {}, 15);
  ASSERT_EQ(alone.size(), 1u);
  velmora::midi::TrackMessages second = velmora::midi::ReadTrackMessages(events);
  const auto beside = velmora::convert::FmVoicesAsDrums(second, fixture.Found, fixture.Drums, {alone[0].Key}, 15);
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_NE(beside[0].Key, alone[0].Key);
  // Two channels striking it at one time strike it once.
  velmora::midi::TrackMessages together = velmora::midi::ReadTrackMessages(
      Concat({NoteOn(0, 0, 72), NoteOn(0, 1, 72), NoteOff(4, 0, 72), NoteOff(2, 1, 72), kEnd}));
  fixture.Found.Uses = {{0, 0, 0, 72}, {0, 1, 0, 72}};
  const auto once = velmora::convert::FmVoicesAsDrums(together, fixture.Found, fixture.Drums, {}, 15);
  ASSERT_EQ(once.size(), 1u);
  const auto key = static_cast<std::uint8_t>(once[0].Key);
  bool tooLong = false;
  // The track still ends where it did, two frames after the hit's end.
  EXPECT_EQ(velmora::midi::WriteTrackMessages(together, tooLong),
            Concat({NoteOn(0, 15, key), NoteOff(4, 15, key), Bytes{0x02, 0xFF, 0x2F, 0x00}}));
  // No voice marked: the track stays as it is.
  velmora::midi::TrackMessages third = velmora::midi::ReadTrackMessages(events);
  EXPECT_TRUE(velmora::convert::FmVoicesAsDrums(third, fixture.Found, {false, false}, {}, 15).empty());
  EXPECT_EQ(velmora::midi::WriteTrackMessages(third, tooLong), events);
}

// A hiss is a hat however long its key is held short of a cymbal's ring:
// the short one closed, the one held a third of a second further open.
TEST(FmVoicesAsDrums, AHissHeldLongerIsAHatFurtherOpenNotASnare) {
  velmora::convert::FoundVoices found;
  found.Voices = {Hiss(), HeldHiss()};
  found.Uses = {{0, 0, 0, 72}, {0, 1, 1, 72}};
  velmora::midi::TrackMessages track = velmora::midi::ReadTrackMessages(
      Concat({NoteOn(0, 0, 72), NoteOn(0, 1, 72), NoteOff(3, 0, 72), NoteOff(17, 1, 72), kEnd}));
  const auto kit = velmora::convert::FmVoicesAsDrums(track, found, {true, true}, {}, 15);
  ASSERT_EQ(kit.size(), 2u);
  EXPECT_EQ(kit[0].Key, 42);
  EXPECT_GT(kit[1].Sound.Seconds, 0.3);
  EXPECT_TRUE(kit[1].Key == 44 || kit[1].Key == 46) << kit[1].Key;
}

// Drum sounds kept for a batch are those heard afresh, the first time and after.
TEST(FmVoicesAsDrums, SoundsKeptForABatchAreTheSoundsHeardAlone) {
  Fixture fixture;
  const Bytes events = Concat({NoteOn(0, 0, 72), NoteOff(4, 0, 72), NoteOn(4, 0, 60), NoteOff(9, 0, 60), kEnd});
  fixture.Found.Uses = {{0, 0, 0, 72}, {8, 0, 0, 60}};
  velmora::midi::TrackMessages alone = velmora::midi::ReadTrackMessages(events);
  const auto heard = velmora::convert::FmVoicesAsDrums(alone, fixture.Found, fixture.Drums, {}, 15);
  ASSERT_EQ(heard.size(), 2u);
  velmora::convert::VoiceSounds sounds;
  for (int round = 0; round < 2; ++round) {
    velmora::midi::TrackMessages track = velmora::midi::ReadTrackMessages(events);
    EXPECT_EQ(velmora::convert::FmVoicesAsDrums(track, fixture.Found, fixture.Drums, {}, 15, &sounds), heard) << round;
  }
}

// A song of a hiss struck on FM 1 and a plucked bass on FM 2, each at one pitch.
Bytes HissAndPluckSong() {
  Log log;
  const auto set = [&](int channel, const FmVoice& voice) {
    log.Fm(0, 0xB0 + channel, voice.AlgorithmFeedback);
    for (int slot = 0; slot < 4; ++slot) {
      const FmOperator& op = voice.Operators[static_cast<std::size_t>(slot)];
      const int r = slot * 4 + channel;
      log.Fm(0, 0x30 + r, op.DetuneMultiple).Fm(0, 0x40 + r, op.TotalLevel).Fm(0, 0x50 + r, op.ScaleAttack)
          .Fm(0, 0x60 + r, op.AmDecay).Fm(0, 0x70 + r, op.SustainRate).Fm(0, 0x80 + r, op.SustainRelease)
          .Fm(0, 0x90 + r, 0);
    }
  };
  set(0, Hiss());
  set(1, Pluck());
  // C5 on FM 1, A2 on FM 2.
  log.Fm(0, 0xA4, 5 << 3 | 644 >> 8).Fm(0, 0xA0, 644 & 0xFF);
  log.Fm(0, 0xA5, 2 << 3 | 1083 >> 8).Fm(0, 0xA1, 1083 & 0xFF);
  for (int beat = 0; beat < 16; ++beat) {
    log.Fm(0, 0x28, 0xF0).Fm(0, 0x28, 0xF1).Frame(4).Fm(0, 0x28, 0x00).Frame(4).Fm(0, 0x28, 0x01).Frame(8);
  }
  return log.Take();
}

// The notes struck on each MIDI channel, by key.
std::map<int, std::map<int, int>> Strikes(const ReadMidi& midi) {
  std::map<int, std::map<int, int>> strikes;
  for (const ReadTrack& track : midi.Tracks) {
    for (const ReadEvent& event : track.Events) {
      const Bytes& m = event.Message;
      if (m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] != 0) ++strikes[m[0] & 0x0F][m[1]];
    }
  }
  return strikes;
}

velmora::convert::Outcome Convert(const Bytes& log, bool fmDrums, velmora::midi::Layout layout) {
  namespace convert = velmora::convert;
  Options options;
  options.FmDrums = fmDrums;
  convert::Request request{.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{},
                           .Options = options, .FileLayout = layout};
  return convert::Convert(request);
}

TEST(FmDrums, AHissStrikesADrumKeyAndThePluckedBassKeepsItsNotes) {
  const Bytes song = HissAndPluckSong();
  for (const auto layout : {velmora::midi::Layout::SingleTrack, velmora::midi::Layout::TrackPerChannel}) {
    const velmora::convert::Outcome outcome = Convert(song, true, layout);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Failure->Message;
    const ReadMidi midi = ReadMidiBytes(outcome.File);
    ASSERT_EQ(midi.Error, "");
    const auto strikes = Strikes(midi);
    EXPECT_EQ(strikes.count(0), 0u);
    ASSERT_EQ(strikes.count(9), 1u);
    ASSERT_EQ(strikes.at(9).size(), 1u);
    EXPECT_EQ(strikes.at(9).begin()->second, 16);
    ASSERT_EQ(strikes.count(1), 1u);
    EXPECT_EQ(strikes.at(1), (std::map<int, int>{{45, 16}}));
    if (layout == velmora::midi::Layout::TrackPerChannel) {
      bool named = false;
      for (const ReadTrack& track : midi.Tracks) named = named || TrackNameOf(track.Events.front()) == "FM drums";
      EXPECT_TRUE(named);
    }
  }
  // Without the option the hiss is a note on its channel.
  const velmora::convert::Outcome plain = Convert(song, false, velmora::midi::Layout::SingleTrack);
  ASSERT_TRUE(plain.Succeeded());
  const auto strikes = Strikes(ReadMidiBytes(plain.File));
  EXPECT_EQ(strikes.count(9), 0u);
  EXPECT_EQ(strikes.at(0).begin()->second, 16);
}

// FM 3 held on one pitch in the chip's special mode, or not: operator 1 at
// 580 Hz of its own modulating operator 2, a carrier at frequency 0 of its
// own and detune -3, which the chip wraps round to nearly half its rate.
Bytes SpecialModeSong(bool special) {
  Log log;
  const FmVoice voice{.AlgorithmFeedback = 4 | 4 << 3,
                      .Operators = {Op(15, 11, 31, 0, 0, 0, 7), Op(15, 127, 31, 0, 0, 0, 7), Op(0x70 | 12, 0, 31, 0, 0, 0, 7),
                                    Op(1, 127, 31, 0, 0, 0, 7)}};
  log.Fm(0, 0xB2, voice.AlgorithmFeedback);
  for (int slot = 0; slot < 4; ++slot) {
    const FmOperator& op = voice.Operators[static_cast<std::size_t>(slot)];
    const int r = slot * 4 + 2;
    log.Fm(0, 0x30 + r, op.DetuneMultiple).Fm(0, 0x40 + r, op.TotalLevel).Fm(0, 0x50 + r, op.ScaleAttack)
        .Fm(0, 0x60 + r, op.AmDecay).Fm(0, 0x70 + r, op.SustainRate).Fm(0, 0x80 + r, op.SustainRelease);
  }
  log.Fm(0, 0x27, special ? 0x40 : 0x00);
  log.Fm(0, 0xAD, 4 << 3).Fm(0, 0xA9, 95).Fm(0, 0xAC, 4 << 3).Fm(0, 0xA8, 95).Fm(0, 0xAE, 4 << 3).Fm(0, 0xAA, 0);
  log.Fm(0, 0xA6, 5 << 3 | 644 >> 8).Fm(0, 0xA2, 644 & 0xFF);
  for (int beat = 0; beat < 16; ++beat) log.Fm(0, 0x28, 0xF2).Frame(4).Fm(0, 0x28, 0x02).Frame(12);
  return log.Take();
}

// Held, the voice is no drum by how it dies away; in the special mode its
// notes set no sound of it, and what it sounds is a hiss.
TEST(FmDrums, ChannelThreesOwnFrequenciesStrikeAHissThatTheChannelsNotesDoNot) {
  for (const bool special : {true, false}) {
    const velmora::convert::Outcome outcome = Convert(SpecialModeSong(special), true, velmora::midi::Layout::TrackPerChannel);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Failure->Message;
    const auto strikes = Strikes(ReadMidiBytes(outcome.File));
    const int on = special ? 9 : 2, off = special ? 2 : 9;
    EXPECT_EQ(strikes.count(off), 0u) << special;
    ASSERT_EQ(strikes.count(on), 1u) << special;
    ASSERT_EQ(strikes.at(on).size(), 1u) << special;
    EXPECT_EQ(strikes.at(on).begin()->second, 16) << special;
    if (special) {
      const int key = strikes.at(on).begin()->first;
      EXPECT_TRUE(key == 42 || key == 44 || key == 46) << "a hat, not key " << key;
    } else {
      EXPECT_EQ(strikes.at(on).begin()->first, 72);
    }
  }
}

}  // namespace
