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

// `log` converted in memory into a file of `layout`, read back; an error
// where the conversion failed.
ReadMidi SplitFile(const Bytes& log, const Options& options, velmora::midi::Layout layout) {
  const auto outcome = velmora::convert::Convert({.In = velmora::convert::InputBytes{log, "song.gym"},
                                                  .Out = velmora::convert::OutputToMemory{},
                                                  .Options = options,
                                                  .FileLayout = layout});
  if (outcome.Succeeded()) return ReadMidiBytes(outcome.File);
  ReadMidi failed;
  failed.Error = "the conversion failed: " + outcome.Failure->Message;
  return failed;
}

TEST(PsgDrums, NoiseBurstsAreHitsAndNoiseAtToneTwosPeriodStaysANote) {
  // White noise at the high rate for 3 frames, the middle for 17, the low for 10,
  // at tone 2's period for 5; then periodic noise at tone 2's period, a buzz.
  Log log;
  log.Psg(0xF0).Psg(0xE4).Frame(3).Psg(0xE5).Frame(17).Psg(0xE6).Frame(10).Psg(0xE7).Frame(5);
  log.Psg(0xE3).Psg(0xC5).Psg(0x10).Frame(6).Psg(0xFF).Frame(2);
  Options options;
  options.PsgDrums = true;
  const ReadMidi midi = SplitFile(log.bytes(), options, velmora::midi::Layout::TrackPerPlayingChannel);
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

struct HeardCase {
  const char* name;
  NoiseStrike noise;
  double lowest, highest;  // the share of the noise's power heard
};

class NoiseHeard : public ::testing::TestWithParam<HeardCase> {};

// White noise run at a short tone 2 period shifts faster than can be heard;
// noise at its own rates, and the periodic buzz, are heard whole.
TEST_P(NoiseHeard, AsTheChipPlaysIt) {
  const double share = velmora::convert::HeardShare(GetParam().noise);
  EXPECT_GE(share, GetParam().lowest);
  EXPECT_LE(share, GetParam().highest);
}

INSTANTIATE_TEST_SUITE_P(
    Noise, NoiseHeard,
    ::testing::Values(HeardCase{"own_high_rate", {0, true, 0}, 1, 1}, HeardCase{"periodic_at_tone_two", {3, false, 0}, 1, 1},
                      HeardCase{"white_at_period_0", {3, true, 0}, 0.05, 0.12}, HeardCase{"white_at_period_2", {3, true, 2}, 0.2, 0.5},
                      HeardCase{"white_at_period_16", {3, true, 16}, 0.95, 1}, HeardCase{"white_at_period_900", {3, true, 900}, 0.95, 1},
                      HeardCase{"white_at_a_period_out_of_range", {3, true, -5}, 0.05, 0.12}),
    CaseName<::testing::TestParamInfo<HeardCase>>);

// The drum channel's volume and the FM lead's in the file for sequencers
// of a lead and noise hats at tone 2's `period`, written before the noise runs at it.
std::pair<int, int> HatsAndLeadVolumes(int period) {
  Log log;
  log.Fm(0, 0x22, 0).Fm(0, 0x27, 0);
  for (const int slot : {0, 4, 8, 12}) {
    log.Fm(0, 0x30 + slot, 0x01).Fm(0, 0x40 + slot, slot == 0 ? 0 : 127).Fm(0, 0x50 + slot, 0x1F).Fm(0, 0x60 + slot, 0);
    log.Fm(0, 0x70 + slot, 0).Fm(0, 0x80 + slot, 0x0F).Fm(0, 0x90 + slot, 0);
  }
  log.Fm(0, 0xB0, 0x07).Fm(0, 0xB4, 0xC0).Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0);
  log.Psg(0xC0 | (period & 0x0F)).Psg((period >> 4) & 0x3F).Psg(0xDF).Psg(0xE7);
  for (int hit = 0; hit < 24; ++hit) {
    for (int step = 0; step < 5; ++step) log.Psg(0xF2 + 2 * step).Frame();
    log.Psg(0xFF).Frame(5);
  }
  Options options;
  options.PsgDrums = true;
  options.ChipMix = true;
  const ReadMidi midi = SplitFile(log.bytes(), options, velmora::midi::Layout::TrackPerChannel);
  EXPECT_EQ(midi.Error, "");
  std::pair<int, int> volumes{-1, -1};
  for (const ReadTrack& track : midi.Tracks) {
    std::string name;
    for (const ReadEvent& event : track.Events) {
      if (!TrackNameOf(event).empty()) name = TrackNameOf(event);
      if ((event.Message[0] & 0xF0) != 0xB0 || event.Message[1] != 7) continue;
      if (name == "PSG drums") volumes.first = event.Message[2];
      if (name.rfind("FM 1", 0) == 0) volumes.second = event.Message[2];
    }
  }
  return volumes;
}

TEST(PsgDrums, HatsAtAShortToneTwoPeriodSitAsLowInTheMixAsTheChipPlaysThem) {
  const auto [shortHats, leadBeside] = HatsAndLeadVolumes(0);
  const auto [heardHats, lead] = HatsAndLeadVolumes(100);
  ASSERT_GT(shortHats, 0);
  ASSERT_GT(heardHats, 0);
  // The lead is the louder part in both, at full volume.
  EXPECT_EQ(leadBeside, 127);
  EXPECT_EQ(lead, 127);
  // About 11 dB less power: the volume's square follows the amplitude, so about 1.9 times lower.
  const double ratio = static_cast<double>(heardHats) / shortHats;
  EXPECT_GT(ratio, 1.6);
  EXPECT_LT(ratio, 2.2);
}

}  // namespace
