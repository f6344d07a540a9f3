// The PSG's noise as drum hits, in a track of their own.
#include "convert/analysis/psg_drums.h"

#include <gtest/gtest.h>

#include <map>

#include "convert/convert.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"

namespace {

using namespace velmora::test;
using velmora::convert::NoiseStrike;

struct KeyCase {
  const char* name;
  NoiseStrike noise;
  std::uint64_t frames;
  int key;
};

class PsgDrumKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PsgDrumKeys, FollowTheNoisesRateKindAndLength) {
  EXPECT_EQ(velmora::convert::PsgDrumKey(GetParam().noise, GetParam().frames), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PsgDrumKeys,
    ::testing::Values(KeyCase{"high_short_closed_hat", {0, true}, 3, 42}, KeyCase{"high_longer_open_hat", {0, true}, 12, 46},
                      KeyCase{"high_long_crash", {0, true}, 45, 49}, KeyCase{"middle_snare", {1, true}, 10, 38},
                      KeyCase{"middle_long_crash", {1, true}, 45, 49}, KeyCase{"low_tom", {2, true}, 10, 45},
                      KeyCase{"periodic_short_kick", {1, false}, 4, 36}, KeyCase{"periodic_low_tom", {0, false}, 20, 45},
                      KeyCase{"white_at_tone_two_a_hat", {3, true}, 4, 42}),
    CaseName<::testing::TestParamInfo<KeyCase>>);

TEST(PsgDrums, NoiseBurstsAreHitsAndNoiseAtToneTwosPeriodStaysANote) {
  // White noise at the high rate for 3 frames, the middle for 17, the low for 10,
  // at tone 2's period for 5; then periodic noise at tone 2's period, a buzz.
  Log log;
  log.Psg(0xF0).Psg(0xE4).Frame(3).Psg(0xE5).Frame(17).Psg(0xE6).Frame(10).Psg(0xE7).Frame(5);
  log.Psg(0xE3).Psg(0xC5).Psg(0x10).Frame(6).Psg(0xFF).Frame(2);
  Options options;
  options.PsgDrums = true;
  const auto outcome = velmora::convert::Convert({.In = velmora::convert::InputBytes{log.bytes(), "song.gym"},
                                                  .Out = velmora::convert::OutputToMemory{},
                                                  .Options = options,
                                                  .FileLayout = velmora::midi::Layout::TrackPerPlayingChannel});
  ASSERT_TRUE(outcome.Succeeded());
  const ReadMidi midi = ReadMidiBytes(outcome.File);
  ASSERT_EQ(midi.Error, "");
  std::map<std::string, std::vector<Bytes>> notes;  // by track name, the note ons
  for (const ReadTrack& track : midi.Tracks) {
    std::string name;
    for (const ReadEvent& event : track.Events) {
      if (!TrackNameOf(event).empty()) name = TrackNameOf(event);
      if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) notes[name].push_back(event.Message);
    }
  }
  EXPECT_EQ(notes["PSG drums"], (std::vector<Bytes>{{0x99, 42, 127}, {0x99, 38, 127}, {0x99, 45, 127}, {0x99, 42, 127}}));
  // The buzz: the noise note, then the note of the period latched.
  ASSERT_EQ(notes["PSG noise"].size(), 2u);
  EXPECT_EQ(notes["PSG noise"][0][0], 0x9D);
  // In a file of one track, the hits are on the drum channel itself.
  std::vector<int> hits;
  for (const ReadEvent& event : SingleTrackEventsOn(log.bytes(), options, 9)) {
    if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) hits.push_back(event.Message[1]);
  }
  EXPECT_EQ(hits, (std::vector<int>{42, 38, 45, 42}));
  EXPECT_TRUE(SingleTrackEventsOn(log.bytes(), options, velmora::convert::kPsgDrumTrackChannel).empty());
}

}  // namespace
