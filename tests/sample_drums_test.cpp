// Drum hits found in the DAC samples themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "convert/analysis/dac_sample_follower.h"
#include "convert/analysis/drum_keys.h"
#include "convert/analysis/sample_sound.h"
#include "convert/analysis/voice_sound.h"
#include "convert/scan/conversion.h"
#include "convert/formats/load_input.h"
#include "tests/drum_song.h"
#include "tests/midi_reader.h"
#include "tests/test_support.h"
#include "tests/vgm_builder.h"

namespace {

using namespace velmora::test;
using velmora::convert::DrumGroup;
using velmora::convert::DrumKit;

// The kit and hits found in a GYM or VGM file.
DrumKit FindDrums(const Bytes& file) {
  velmora::convert::LoadedLog log = velmora::convert::DecodeInput(Bytes(file), "song");
  EXPECT_FALSE(log.Failure.has_value()) << log.Failure->Message;
  velmora::convert::Conversion conversion(SampleDrums());
  velmora::convert::DacSampleFollower follower;
  conversion.FollowDacSamples(follower);
  conversion.ScanGymLog({log.Commands.data(), log.Commands.size()});
  follower.AddStreamedSamples(log.Streams);
  return follower.Finish(conversion.Frames());
}

DrumGroup GroupOfKey(int key) {
  switch (key) {
    case 35:
    case 36:
      return DrumGroup::Kick;
    case 38:
    case 40:
      return DrumGroup::Snare;
    case 42:
    case 44:
    case 46:
      return DrumGroup::Hat;
    case 41:
    case 43:
    case 45:
    case 47:
    case 48:
    case 50:
      return DrumGroup::Tom;
    case 49:
    case 51:
    case 57:
      return DrumGroup::Cymbal;
    default:
      return DrumGroup::Other;
  }
}

// The kick, snare, hat, and one tom at two rates.
std::vector<DrumSample> Kit() { return {Kick(), Snare(), Hat(), Tom(150), Tom(225)}; }
const std::vector<DrumGroup> kKitGroups = {DrumGroup::Kick, DrumGroup::Snare, DrumGroup::Hat, DrumGroup::Tom,
                                           DrumGroup::Tom};

// Each sample heard first after a pause, then again after pauses.
std::vector<Play> AfterPauses() {
  return {{0, 10}, {1, 40}, {2, 60}, {3, 70}, {4, 90}, {0, 110}, {1, 135}, {2, 150},
          {3, 160}, {4, 180}, {3, 200}, {4, 220}, {3, 240}, {4, 260}};
}

// The same, then a stretch where every play cuts the one before it off,
// some at a frame's start and some within it.
std::vector<Play> BackToBack() {
  std::vector<Play> plays = AfterPauses();
  const std::vector<Play> cutting = {{0, 280}, {1, 290, 50}, {2, 296}, {3, 298, 100}, {0, 304},
                                     {4, 312, 60}, {1, 318}, {0, 325, 30}, {2, 333}};
  plays.insert(plays.end(), cutting.begin(), cutting.end());
  return plays;
}

// The first hearing of each sample cuts the one before it off: only the
// driver's 0x2B writes can tell where each starts.
std::vector<Play> FirstHeardBackToBack() {
  return {{0, 10}, {1, 20, 40}, {2, 30}, {3, 32, 90}, {4, 40}, {0, 60}, {3, 70}, {4, 80}, {3, 90}, {4, 100}, {3, 110}, {4, 120}};
}

struct SongCase {
  const char* name;
  std::vector<Play> plays;
  bool toggle;
};

void PrintTo(const SongCase& song, std::ostream* out) { *out << song.name; }

class SampleDrumHits : public ::testing::TestWithParam<SongCase> {
 protected:
  DrumSong Song() const {
    DrumSong song(Kit(), GetParam().plays, 400);
    if (GetParam().toggle) song.ToggleDac();
    return song;
  }
};

TEST_P(SampleDrumHits, EveryStartIsFoundAndNothingElse) {
  const DrumKit kit = FindDrums(Song().Gym());
  std::vector<Play> plays = GetParam().plays;
  std::stable_sort(plays.begin(), plays.end(), [](const Play& a, const Play& b) { return a.Frame < b.Frame; });
  ASSERT_EQ(kit.Hits.size(), plays.size());
  // Which kit sample each of ours became: one each, and never shared.
  std::map<int, int> kitOf;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    EXPECT_EQ(kit.Hits[i].Frame, plays[i].Frame) << "hit " << i;
    const auto [known, added] = kitOf.emplace(plays[i].Sample, kit.Hits[i].Sample);
    EXPECT_EQ(known->second, kit.Hits[i].Sample) << "hit " << i << " of sample " << plays[i].Sample;
  }
  EXPECT_EQ(kit.Samples.size(), Kit().size());
  std::set<int> keys;
  for (const auto& [ours, theirs] : kitOf) {
    const int key = kit.Samples[static_cast<std::size_t>(theirs)].Key;
    keys.insert(key);
    EXPECT_EQ(GroupOfKey(key), kKitGroups[static_cast<std::size_t>(ours)]) << "sample " << ours << " got key " << key;
  }
  EXPECT_EQ(keys.size(), Kit().size());
  // The tom played faster sounds higher, and gets the higher tom.
  EXPECT_GT(kit.Samples[static_cast<std::size_t>(kitOf[4])].Key, kit.Samples[static_cast<std::size_t>(kitOf[3])].Key);
}

TEST_P(SampleDrumHits, AVgmPlayingADataBlockFindsTheSameHits) {
  const DrumKit fromGym = FindDrums(Song().Gym());
  const DrumKit fromVgm = FindDrums(Song().Vgm());
  ASSERT_EQ(fromVgm.Hits.size(), fromGym.Hits.size());
  for (std::size_t i = 0; i < fromGym.Hits.size(); ++i) {
    EXPECT_EQ(fromVgm.Hits[i].Frame, fromGym.Hits[i].Frame);
    EXPECT_EQ(fromVgm.Samples[static_cast<std::size_t>(fromVgm.Hits[i].Sample)].Key,
              fromGym.Samples[static_cast<std::size_t>(fromGym.Hits[i].Sample)].Key);
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, SampleDrumHits,
                         ::testing::Values(SongCase{"after pauses, the DAC on throughout", AfterPauses(), false},
                                           SongCase{"after pauses, 0x2B toggled for each", AfterPauses(), true},
                                           SongCase{"back to back, the DAC on throughout", BackToBack(), false},
                                           SongCase{"back to back, 0x2B toggled for each", BackToBack(), true},
                                           SongCase{"first heard back to back, 0x2B toggled", FirstHeardBackToBack(),
                                                    true}),
                         CaseName<::testing::TestParamInfo<SongCase>>);

// The key each of `kit`'s samples is struck on when `plays` plays them, by
// sample; every play a hit.
std::map<int, int> KeysOf(const std::vector<DrumSample>& kit, std::vector<Play> plays) {
  std::stable_sort(plays.begin(), plays.end(), [](const Play& a, const Play& b) { return a.Frame < b.Frame; });
  const DrumKit found = FindDrums(DrumSong(kit, plays, 1300).Gym());
  std::map<int, int> keyOf;
  EXPECT_EQ(found.Hits.size(), plays.size());
  if (found.Hits.size() != plays.size()) return keyOf;
  for (std::size_t i = 0; i < plays.size(); ++i) {
    keyOf[plays[i].Sample] = found.Samples[static_cast<std::size_t>(found.Hits[i].Sample)].Key;
  }
  return keyOf;
}

// The same sample at another rate: the same sound a little higher or lower.
DrumSample AtRate(DrumSample sample, int writesPerFrame) {
  sample.WritesPerFrame = writesPerFrame;
  return sample;
}

TEST(SampleDrums, ASamplePlayedAtSeveralRatesKeepsTheGroupOfItsMainRate) {
  // A kick, a snare and a hat, each at its own rate most of the time and
  // now and then at another; and a tom at two rates, which is pitched.
  const std::vector<DrumSample> kit{Kick(),
                                    AtRate(Kick(), Kick().WritesPerFrame * 5 / 4),
                                    Snare(),
                                    AtRate(Snare(), Snare().WritesPerFrame * 3 / 4),
                                    Hat(),
                                    AtRate(Hat(), Hat().WritesPerFrame * 2 / 3),
                                    Tom(150),
                                    Tom(225)};
  const std::vector<DrumGroup> groups{DrumGroup::Kick,  DrumGroup::Kick, DrumGroup::Snare, DrumGroup::Snare,
                                      DrumGroup::Hat,   DrumGroup::Hat,  DrumGroup::Tom,   DrumGroup::Tom};
  std::vector<Play> plays;
  for (int round = 0; round < 6; ++round) {
    for (int sample : {0, 2, 4, 6}) plays.push_back({sample, 10 + 200 * round + 25 * sample});
    // The other rate every third round.
    if (round % 3 == 1) {
      for (int sample : {1, 3, 5, 7}) plays.push_back({sample, 10 + 200 * round + 25 * sample + 12});
    }
  }
  std::map<int, int> keyOf = KeysOf(kit, plays);
  std::set<int> keys;
  for (const auto& [sample, key] : keyOf) {
    keys.insert(key);
    EXPECT_EQ(GroupOfKey(key), groups[static_cast<std::size_t>(sample)]) << "sample " << sample << " got key " << key;
  }
  EXPECT_EQ(keys.size(), kit.size());
  // In a group, the rates of a sample take its keys from the lowest pitch up.
  EXPECT_EQ(keyOf[3], 38);  // the snare played slower
  EXPECT_EQ(keyOf[2], 40);
  EXPECT_LT(keyOf[6], keyOf[7]);  // the faster tom is the higher
}

// The periodicity summed four lags at a time is the one summed lag by lag,
// to the bit: tones, noise, silence, samples shorter than the window and
// longer, at the rates drums are played at.
TEST(SampleSound, FourLagsAtATimeMeasureAsOneLagAtATime) {
  std::mt19937 random(61);
  for (int round = 0; round < 200; ++round) {
    const std::size_t length = round % 10 == 0 ? 10 + random() % 20 : 16 + random() % 3000;
    const double rate = 4000 + static_cast<double>(random() % 40000);
    std::vector<std::uint8_t> bytes(length);
    const double period = 5 + static_cast<double>(random() % 400);
    for (std::size_t i = 0; i < length; ++i) {
      const double tone = std::sin(6.283185307179586 * static_cast<double>(i) / period) * (random() % 120);
      const double noise = round % 3 == 0 ? static_cast<double>(random() % 256) - 128 : 0;
      bytes[i] = static_cast<std::uint8_t>(std::clamp(128 + tone + noise, 0.0, 255.0));
    }
    if (round % 17 == 0) std::fill(bytes.begin(), bytes.end(), 0x80);
    const auto fast = velmora::convert::MeasureSampleSound(bytes, rate, true);
    const auto slow = velmora::convert::MeasureSampleSoundLagByLag(bytes, rate, true);
    EXPECT_EQ(fast.Periodicity, slow.Periodicity) << "round " << round;
    EXPECT_EQ(fast.PitchHz, slow.PitchHz) << "round " << round;
    EXPECT_EQ(fast.CrossingsHz, slow.CrossingsHz) << "round " << round;
    EXPECT_EQ(fast.Peak, slow.Peak) << "round " << round;
  }
}

// A batch keeps each sample's sound: asked again, by another song of the
// batch, a sample gets the sound measured afresh, and samples of one length
// or at one rate are not taken for one another.
TEST(SampleSound, SoundsKeptForABatchAreTheSoundsMeasured) {
  std::mt19937 random(67);
  std::vector<std::pair<std::vector<std::uint8_t>, double>> samples;
  for (int i = 0; i < 12; ++i) {
    std::vector<std::uint8_t> bytes(64 + 200 * static_cast<std::size_t>(i % 3));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    const double rate = i % 2 == 0 ? 8000 : 22050;
    samples.push_back({bytes, rate});
    samples.push_back({bytes, rate == 8000 ? 22050 : 8000});
  }
  velmora::convert::VoiceSounds sounds;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < samples.size(); ++k) {
      const auto& [bytes, rate] = samples[k];
      EXPECT_EQ(sounds.SampleSoundOf(bytes, rate), velmora::convert::MeasureSampleSound(bytes, rate, true))
          << "round " << round << " sample " << k;
    }
  }
}

// A click is no drum: a single step of level makes no hit and no kit
// sample; the kick beside it does.
TEST(SampleDrums, AClickIsNoDrum) {
  DrumSample step;  // the level moved once and held
  step.WritesPerFrame = 200;
  step.Levels.assign(40, 0x80);
  step.Levels.insert(step.Levels.end(), 400, 0xC0);
  const std::vector<DrumSample> kit{Kick(), step};
  const std::vector<Play> plays{{1, 10}, {1, 60}, {0, 110}, {1, 160}, {0, 210}, {1, 260}};
  const DrumKit found = FindDrums(DrumSong(kit, plays, 320).Gym());
  ASSERT_EQ(found.Samples.size(), 1u);
  EXPECT_EQ(found.Samples[0].Key, 36);
  ASSERT_EQ(found.Hits.size(), 2u);
  EXPECT_EQ(found.Hits[0].Frame, 110);
  EXPECT_EQ(found.Hits[1].Frame, 210);
}

// A driver's burst of writes: a dozen short plays in one frame, each set
// off by the DAC turned on and off, as a song's first frame may hold. On
// the chip they pass in an instant; they are no drums. The kick after them is.
TEST(SampleDrums, ABurstOfPlaysInOneFrameIsNoDrum) {
  std::vector<DrumSample> kit{Kick()};
  std::vector<Play> plays{{0, 60}};
  for (int k = 0; k < 12; ++k) {
    DrumSample piece = Snare();
    piece.Levels.erase(piece.Levels.begin(), piece.Levels.begin() + 50 * k);  // each its own content
    piece.Levels.resize(100);
    piece.WritesPerFrame = k + 1 < 12 ? 100 : 1200;  // the last ends in the frame too
    kit.push_back(piece);
    plays.push_back({k + 1, 10, 100 * k});
  }
  for (const bool vgm : {false, true}) {
    DrumSong song(kit, plays, 120);
    song.ToggleDac();
    const DrumKit found = FindDrums(vgm ? song.Vgm() : song.Gym());
    ASSERT_EQ(found.Samples.size(), 1u) << (vgm ? "VGM" : "GYM");
    ASSERT_EQ(found.Hits.size(), 1u);
    EXPECT_EQ(found.Hits[0].Frame, 60);
  }
}

// A kick whose pitch falls as it dies, beside a snare and a hat, each at two rates.
TEST(SampleDrums, AKickTakesTheKickKeysAtItsMainRate) {
  for (const int otherRate : {300, 500, 750}) {
  const std::vector<DrumSample> kit{FallingKick(), AtRate(FallingKick(), otherRate), Snare(), AtRate(Snare(), 165),
                                    Hat(),         AtRate(Hat(), 247)};
  std::vector<Play> plays;
  for (int round = 0; round < 6; ++round) {
    for (int sample : {0, 2, 4}) plays.push_back({sample, 10 + 200 * round + 40 * sample});
    if (round % 3 == 1) {
      for (int sample : {1, 3, 5}) plays.push_back({sample, 10 + 200 * round + 40 * sample + 20});
    }
  }
  std::map<int, int> keyOf = KeysOf(kit, plays);
  EXPECT_TRUE(keyOf[0] == 36 || keyOf[0] == 35) << keyOf[0] << " with the kick also at " << otherRate;
  EXPECT_EQ(GroupOfKey(keyOf[2]), DrumGroup::Snare) << otherRate;
  EXPECT_EQ(GroupOfKey(keyOf[4]), DrumGroup::Hat) << otherRate;
  }
}

TEST(SampleDrums, AHitEndsWithItsSampleOrAtTheNextHitOfItsKey) {
  const DrumKit kit = FindDrums(DrumSong(Kit(), BackToBack(), 400).Gym());
  const std::vector<velmora::midi::TimedEvent> events = velmora::convert::DrumHitEvents(kit);
  // Each key is on at most once at any time, and every note ends.
  std::map<int, bool> on;
  std::uint64_t last = 0;
  for (const auto& event : events) {
    EXPECT_GE(event.Time, last);
    last = event.Time;
    EXPECT_EQ(event.Status & 0x0F, 9);
    const bool noteOn = (event.Status & 0xF0) == 0x90;
    EXPECT_NE(on[event.Data1], noteOn) << "key " << int(event.Data1) << " at frame " << event.Time;
    on[event.Data1] = noteOn;
    if (noteOn) {
      EXPECT_GT(event.Data2, 0);
    }
  }
  for (const auto& [key, sounding] : on) EXPECT_FALSE(sounding) << "key " << key;
  // The kick at 10 lasts its 2394 writes, 18 frames of 133: it ends after frame 27.
  const auto kickOn = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.Time == 10; });
  ASSERT_NE(kickOn, events.end());
  const auto kickOff = std::find_if(kickOn + 1, events.end(), [&](const auto& e) { return e.Data1 == kickOn->Data1; });
  ASSERT_NE(kickOff, events.end());
  EXPECT_EQ(kickOff->Time, 28u);
  EXPECT_EQ((kickOff->Status & 0xF0), 0x80);
}

TEST(SampleDrums, VelocityFollowsTheSamplesPeak) {
  DrumSample quiet = Kick();
  for (std::uint8_t& level : quiet.Levels) level = static_cast<std::uint8_t>(128 + (level - 128) / 4);
  auto peak = [](const Bytes& levels) {
    int most = 0;
    for (const std::uint8_t level : levels) most = std::max(most, std::abs(level - 128));
    return most;
  };
  const DrumKit kit = FindDrums(DrumSong({Kick(), quiet}, {{0, 10}, {1, 40}}, 80).Gym());
  ASSERT_EQ(kit.Hits.size(), 2u);
  EXPECT_EQ(kit.Hits[0].Peak, peak(Kick().Levels));
  EXPECT_EQ(kit.Hits[1].Peak, peak(quiet.Levels));
  const auto events = velmora::convert::DrumHitEvents(kit);
  // The peak out of 128, as a velocity out of 127.
  EXPECT_EQ(events[0].Data2, (peak(Kick().Levels) * 127 + 64) / 128);
  EXPECT_EQ(events[2].Data2, (peak(quiet.Levels) * 127 + 64) / 128);
  EXPECT_LT(events[2].Data2, events[0].Data2 / 3);
}

TEST(SampleDrums, WritesWhileTheDacIsOffAreIgnored) {
  Log log;
  const Bytes kick = Kick().Levels;
  for (int frame = 0; frame < 30; ++frame) {
    for (int i = 0; i < 133 && frame * 133 + i < static_cast<int>(kick.size()); ++i) log.Fm(0, 0x2A, kick[static_cast<std::size_t>(frame * 133 + i)]);
    log.Frame();
  }
  EXPECT_TRUE(FindDrums(log.bytes()).Hits.empty());
  // Port 1 has no DAC: its 0x2B is another register.
  EXPECT_TRUE(FindDrums(Log().Fm(1, 0x2B, 0x80).Append(log.bytes()).bytes()).Hits.empty());
  EXPECT_EQ(FindDrums(Log().Fm(0, 0x2B, 0x80).Append(log.bytes()).bytes()).Hits.size(), 1u);
  // Of enables written over and over, the last counts.
  Log offLast, onLast;
  for (int i = 0; i < 20; ++i) offLast.Fm(0, 0x2B, i % 2 ? 0x00 : 0x80);
  for (int i = 0; i < 21; ++i) onLast.Fm(0, 0x2B, i % 2 ? 0x00 : 0x80);
  EXPECT_TRUE(FindDrums(offLast.Append(log.bytes()).bytes()).Hits.empty());
  EXPECT_EQ(FindDrums(onLast.Append(log.bytes()).bytes()).Hits.size(), 1u);
}

TEST(SampleDrums, ALogWithNoDacHasNoKit) {
  const DrumKit kit = FindDrums(Log().Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0).Frame(30).bytes());
  EXPECT_TRUE(kit.Samples.empty());
  EXPECT_TRUE(kit.Hits.empty());
}

TEST(SampleDrums, ASampleStillPlayingEndsWithTheLog) {
  // The kick needs 19 frames; the log stops 5 frames after it starts.
  const DrumKit kit = FindDrums(DrumSong({Kick()}, {{0, 20}}, 25).Gym());
  ASSERT_EQ(kit.Hits.size(), 1u);
  EXPECT_EQ(kit.Hits[0].Frame, 20);
  EXPECT_EQ(kit.Hits[0].EndFrame, 25);
}

TEST(SampleDrums, AStreamedVoiceClipIsOneHit) {
  const DrumKit kit = FindDrums(DrumSong({VoiceClip(), Kick()}, {{0, 5}, {1, 200}, {0, 240}}, 450).Gym());
  ASSERT_EQ(kit.Hits.size(), 3u);
  EXPECT_EQ(kit.Hits[0].Frame, 5);
  EXPECT_EQ(kit.Hits[0].EndFrame, 5 + 180);
  const int voiceKey = kit.Samples[static_cast<std::size_t>(kit.Hits[0].Sample)].Key;
  EXPECT_EQ(GroupOfKey(voiceKey), DrumGroup::Other);
  EXPECT_EQ(kit.Samples[static_cast<std::size_t>(kit.Hits[2].Sample)].Key, voiceKey);
}

TEST(SampleDrums, ThousandsOfDistinctSamplesStayInAKitOf32) {
  // Bursts of random levels, each different, a silent frame between them.
  Log log;
  log.Fm(0, 0x2B, 0x80);
  std::uint32_t state = 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 24;
  };
  const int bursts = 3000;
  for (int burst = 0; burst < bursts; ++burst) {
    const int frames = 1 + static_cast<int>(next() % 3);
    for (int frame = 0; frame < frames; ++frame) {
      for (int i = 0; i < 200; ++i) log.Fm(0, 0x2A, static_cast<int>(next()));
      log.Frame();
    }
    log.Frame();
  }
  const DrumKit kit = FindDrums(log.bytes());
  EXPECT_EQ(kit.Hits.size(), static_cast<std::size_t>(bursts));
  EXPECT_EQ(kit.Samples.size(), velmora::convert::DacSampleFollower::kKitLimit);
  std::set<int> keys;
  for (const auto& sample : kit.Samples) keys.insert(sample.Key);
  EXPECT_EQ(keys.size(), kit.Samples.size());
  for (const auto& sample : kit.Samples) EXPECT_LE(sample.Bytes.size(), 3u * 200u);
}

TEST(SampleDrums, StreamControlStartsAreHits) {
  // Two samples in two data blocks, started by 0x95 and 0x93 at 16 kHz.
  const Bytes kick = Kick().Levels;
  const Bytes hat = Hat().Levels;
  Vgm vgm(0x160);
  auto block = [&](const Bytes& bytes) {
    vgm.Raw({0x67, 0x66, 0x00});
    for (int i = 0; i < 4; ++i) vgm.Raw({static_cast<int>((bytes.size() >> (8 * i)) & 0xFF)});
    vgm.Append(bytes);
  };
  block(kick);
  block(hat);
  vgm.Fm(0, 0x2B, 0x80);
  vgm.Raw({0x90, 0x00, 0x02, 0x00, 0x2A});  // stream 0 into the YM2612's DAC
  vgm.Raw({0x91, 0x00, 0x00, 0x01, 0x00});  // from the YM2612 bank, a byte at a time
  vgm.Raw({0x92, 0x00, 0x80, 0x3E, 0x00, 0x00});  // 16000 Hz
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) vgm.Raw({0x62});
  };
  frames(10);
  vgm.Raw({0x95, 0x00, 0x00, 0x00, 0x00});  // block 0
  frames(30);
  vgm.Raw({0x95, 0x00, 0x01, 0x00, 0x00});  // block 1
  frames(2);
  vgm.Raw({0x94, 0x00});  // stopped early
  frames(20);
  const auto offset = static_cast<std::uint32_t>(kick.size());
  vgm.Raw({0x93, 0x00, static_cast<int>(offset & 0xFF), static_cast<int>((offset >> 8) & 0xFF), 0, 0, 0x01, 0x00, 0x01, 0, 0});
  frames(40);
  vgm.Raw({0x66});
  const DrumKit kit = FindDrums(vgm.Build());
  ASSERT_EQ(kit.Hits.size(), 3u);
  EXPECT_EQ(kit.Hits[0].Frame, 10);
  EXPECT_EQ(kit.Hits[0].EndFrame, 10 + (2400 * 60 + 15999) / 16000);
  EXPECT_EQ(kit.Hits[1].Frame, 40);
  EXPECT_EQ(kit.Hits[1].EndFrame, 42);
  EXPECT_EQ(kit.Hits[2].Frame, 62);
  EXPECT_EQ(kit.Hits[2].Sample, kit.Hits[1].Sample);  // 256 bytes of the hat's block
  ASSERT_EQ(kit.Samples.size(), 2u);
  EXPECT_EQ(kit.Samples[0].RateHz, 16000);
  EXPECT_EQ(kit.Samples[0].Bytes, kick);
  EXPECT_EQ(kit.Samples[1].Bytes, hat);
}

// Through the whole conversion.
Bytes ConvertInMemory(const Bytes& log, const Options& options,
                      velmora::midi::Layout layout = velmora::midi::Layout::SingleTrack) {
  namespace convert = velmora::convert;
  const convert::Outcome outcome = convert::Convert({.In = convert::InputBytes{log, "song.gym"},
                                                     .Out = convert::OutputToMemory{},
                                                     .Options = options,
                                                     .FileLayout = layout});
  EXPECT_TRUE(outcome.Succeeded()) << outcome.Failure->Message;
  return outcome.File;
}

std::vector<ReadEvent> ChannelEvents(const ReadMidi& midi, int channel) {
  std::vector<ReadEvent> events;
  for (const ReadTrack& track : midi.Tracks) {
    for (const ReadEvent& event : track.Events) {
      if (event.Message[0] < 0xF0 && (event.Message[0] & 0x0F) == channel) events.push_back(event);
    }
  }
  return events;
}

// A song whose FM channel 6 gets stereo writes while the DAC plays.
Bytes SongWithStereoWrites() {
  Bytes gym = DrumSong(Kit(), AfterPauses(), 300).Gym();
  return Concat({Log().Fm(0, 0x2B, 0x80).Fm(1, 0xB6, 0x80).Frame(12).Fm(1, 0xB6, 0xC0).bytes(), gym});
}

TEST(SampleDrums, ReplaceTheStereoWriteHitsAndKeepThePan) {
  const ReadMidi plain = ReadMidiBytes(ConvertInMemory(SongWithStereoWrites(), {}));
  const ReadMidi sampled = ReadMidiBytes(ConvertInMemory(SongWithStereoWrites(), SampleDrums()));
  ASSERT_EQ(plain.Error, "");
  ASSERT_EQ(sampled.Error, "");
  auto notes = [](const std::vector<ReadEvent>& events, bool wantNotes) {
    std::vector<ReadEvent> kept;
    for (const ReadEvent& event : events) {
      const bool note = (event.Message[0] & 0xE0) == 0x80;
      if (note == wantNotes) kept.push_back(event);
    }
    return kept;
  };
  const auto plainDrums = ChannelEvents(plain, 9);
  const auto sampledDrums = ChannelEvents(sampled, 9);
  // The stereo writes struck note 42; the samples strike their own keys at their frames.
  EXPECT_FALSE(notes(plainDrums, true).empty());
  for (const ReadEvent& event : notes(plainDrums, true)) EXPECT_EQ(event.Message[1], 42);
  const auto hits = notes(sampledDrums, true);
  EXPECT_EQ(hits.size(), 2 * AfterPauses().size());
  EXPECT_EQ(hits.front().Time, 12u + 10u);
  // The pan messages are the same.
  EXPECT_EQ(notes(sampledDrums, false), notes(plainDrums, false));
  // Everything else is untouched.
  for (int channel = 0; channel < 16; ++channel) {
    if (channel != 9) {
      EXPECT_EQ(ChannelEvents(sampled, channel), ChannelEvents(plain, channel)) << channel;
    }
  }
}

TEST(SampleDrums, SplitFilesHaveTheHitsInTheDacDrumsTrack) {
  const Bytes file = ConvertInMemory(SongWithStereoWrites(), SampleDrums(), velmora::midi::Layout::TrackPerChannel);
  const ReadMidi midi = ReadMidiBytes(file);
  ASSERT_EQ(midi.Error, "");
  const ReadTrack* drums = nullptr;
  for (const ReadTrack& track : midi.Tracks) {
    if (!track.Events.empty() && TrackNameOf(track.Events.front()) == "DAC drums") drums = &track;
  }
  ASSERT_NE(drums, nullptr);
  std::size_t hits = 0;
  for (const ReadEvent& event : drums->Events) hits += (event.Message[0] & 0xF0) == 0x90 ? 1 : 0;
  EXPECT_EQ(hits, AfterPauses().size());
  const std::string dir = TempDir("sample-drums");
  WriteFile(dir + "/split.mid", file);
  KeepForReader(dir + "/split.mid", "split-sample-drums");
}

TEST(SampleDrums, AreNotTheDefault) {
  EXPECT_EQ(Options{}.Drums, velmora::convert::DrumSource::StereoWrites);
  // Without them, the samples change nothing: the file is the one the stereo writes give.
  const Bytes song = SongWithStereoWrites();
  const Bytes withoutDac = Concat({Log().Fm(0, 0x2B, 0x80).Fm(1, 0xB6, 0x80).Frame(12).Fm(1, 0xB6, 0xC0).bytes(),
                                   DrumSong({}, {}, 300).Gym()});
  EXPECT_EQ(ConvertInMemory(song, {}), ConvertInMemory(withoutDac, {}));
}

// A file on disk is written as its track is made and takes the hits once
// the kit is known; a file made in memory holds its track whole. Either
// way, scanned in one piece or in several, the bytes are the same.
TEST(SampleDrums, AFileOnDiskHoldsTheBytesMadeInMemory) {
  namespace convert = velmora::convert;
  const Bytes song = DrumSong(Kit(), AfterPauses(), 300).Gym();
  Bytes longSong;
  while (longSong.size() < (std::size_t{12} << 20)) longSong.insert(longSong.end(), song.begin(), song.end());
  const struct {
    std::string Name;
    Bytes Log;
  } cases[] = {{"song", song}, {"long-song", longSong}, {"no-dac", DrumSong({}, {}, 300).Gym()}};
  const std::string dir = TempDir("drums-on-disk");
  for (const auto& [name, log] : cases) {
    WriteFile(dir + "/" + name + ".gym", log);
    const std::string output = dir + "/" + name + ".mid";
    const convert::Outcome onDisk = convert::Convert({.In = convert::InputFile{dir + "/" + name + ".gym"},
                                                      .Out = convert::OutputFile{output},
                                                      .Options = SampleDrums(),
                                                      .Threads = 3});
    ASSERT_TRUE(onDisk.Succeeded()) << name << ": " << onDisk.Failure->Message;
    const convert::Outcome inMemory = convert::Convert({.In = convert::InputBytes{log, name + ".gym"},
                                                        .Out = convert::OutputToMemory{},
                                                        .Options = SampleDrums(),
                                                        .Threads = 3});
    ASSERT_TRUE(inMemory.Succeeded()) << name;
    ASSERT_TRUE(onDisk.Drums && inMemory.Drums) << name;
    EXPECT_EQ(onDisk.Drums->Hits, inMemory.Drums->Hits) << name;
    EXPECT_EQ(ReadFile(output), inMemory.File) << name;
    EXPECT_EQ(ReadMidiBytes(inMemory.File).Error, "") << name;
  }
}

// Kicks and snares on the DAC at `frames`, each played out before the
// next; with `noteUntil` above 0, one FM note from frame 5 up to it.
Bytes DrumsAroundANote(const std::vector<int>& frames, int noteUntil) {
  const std::vector<DrumSample> kit{Kick(), Snare()};
  Log log;
  log.Fm(0, 0x2B, 0x80);
  std::size_t next = 0;
  const DrumSample* playing = nullptr;
  std::size_t at = 0;
  for (int frame = 0; frame < frames.back() + 40; ++frame) {
    if (noteUntil > 0 && frame == 5) log.Fm(0, 0xA4, 0x22).Fm(0, 0xA0, 0x69).Fm(0, 0x28, 0xF0);
    if (noteUntil > 0 && frame == noteUntil) log.Fm(0, 0x28, 0x00);
    if (next < frames.size() && frames[next] == frame) {
      playing = &kit[next % 2];
      at = 0;
      ++next;
    }
    for (int i = 0; playing != nullptr && i < playing->WritesPerFrame && at < playing->Levels.size(); ++i) {
      log.Fm(0, 0x2A, playing->Levels[at++]);
    }
    log.Frame();
  }
  return log.Take();
}

TEST(SampleDrums, HitsBeforeAtAndAfterTheLastNoteAllReachTheFile) {
  namespace convert = velmora::convert;
  const std::vector<int> frames{10, 50, 80, 120};
  const struct {
    const char* Name;
    int NoteUntil;
  } cases[] = {{"no-note", 0}, {"note-ending-at-a-hit", 50}, {"note-ending-between-hits", 65}};
  const std::string dir = TempDir("hits-after-the-last-note");
  for (const auto& c : cases) {
    const Bytes log = DrumsAroundANote(frames, c.NoteUntil);
    WriteFile(dir + "/" + c.Name + ".gym", log);
    // Made in memory, and written as the track is made then merged on disk.
    const convert::Outcome inMemory = convert::Convert(
        {.In = convert::InputBytes{log, "song.gym"}, .Out = convert::OutputToMemory{}, .Options = SampleDrums()});
    ASSERT_TRUE(inMemory.Succeeded()) << c.Name;
    const std::string output = dir + "/" + c.Name + ".mid";
    const convert::Outcome onDisk = convert::Convert({.In = convert::InputFile{dir + "/" + c.Name + ".gym"},
                                                      .Out = convert::OutputFile{output},
                                                      .Options = SampleDrums()});
    ASSERT_TRUE(onDisk.Succeeded()) << c.Name;
    ASSERT_TRUE(inMemory.Drums.has_value()) << c.Name;
    EXPECT_EQ(inMemory.Drums->Hits, frames.size()) << c.Name;
    for (const Bytes& file : {inMemory.File, ReadFile(output)}) {
      const ReadMidi midi = ReadMidiBytes(file);
      ASSERT_EQ(midi.Error, "") << c.Name;
      std::vector<int> struck;
      for (const ReadEvent& event : ChannelEvents(midi, 9)) {
        if ((event.Message[0] & 0xF0) == 0x90 && event.Message[2] > 0) struck.push_back(static_cast<int>(event.Time));
      }
      EXPECT_EQ(struck, frames) << c.Name;
    }
  }
}

TEST(SampleDrums, RealRipsWithDacDrumsGiveHits) {
  const std::vector<std::string> rips = RealRips(VELMORA_CORPUS_DIR);
  if (rips.empty()) GTEST_SKIP() << "no corpus at " << VELMORA_CORPUS_DIR;
  // The rips whose drums are DAC samples, and the fewest hits each plays.
  const std::map<std::string, std::size_t> drummed = {
      {"sonic1_green_hill_zone", 150}, {"sonic2_emerald_hill_zone", 100}, {"sonic3_angel_island_zone_act1", 300},
      {"streets_of_rage2_go_straight", 200}, {"golden_axe2_boss_theme1", 250}, {"comix_zone_options_into_the_zone", 300},
      {"battletoads_theme", 300}, {"twin_cobra_break_a_leg", 120}, {"libgme_test_blast_processing_power", 378}};
  const std::string dir = TempDir("rips-drums");
  std::size_t checked = 0;
  for (const std::string& rip : rips) {
    const std::string stem = std::filesystem::path(rip).stem().string();
    const auto fewest = drummed.find(stem);
    if (fewest == drummed.end()) continue;
    ++checked;
    const velmora::convert::LoadedLog loaded = velmora::convert::LoadInput(rip);
    const DrumKit kit = FindDrums(ReadFile(rip));
    EXPECT_GE(kit.Hits.size(), fewest->second) << stem;
    EXPECT_LE(kit.Samples.size(), velmora::convert::DacSampleFollower::kKitLimit) << stem;
    std::set<int> keys;
    for (const auto& sample : kit.Samples) keys.insert(sample.Key);
    EXPECT_EQ(keys.size(), kit.Samples.size()) << stem;
    // The stream control file names each start; every one is a hit.
    if (stem == "libgme_test_blast_processing_power") {
      EXPECT_EQ(kit.Hits.size(), loaded.Streams.Plays.size());
    }
    const std::string output = dir + "/" + stem + ".mid";
    const Converted converted = ConvertFile(rip, output, SampleDrums());
    ASSERT_TRUE(converted.Succeeded) << converted.Error;
    ASSERT_EQ(ReadMidiBytes(ReadFile(output)).Error, "") << stem;
    KeepForReader(output, "sample-drums-" + stem);
  }
  EXPECT_EQ(checked, drummed.size());
}

TEST(SampleDrums, OnSonic1EverySampleTheDriverStartsIsAHit) {
  // Its driver writes 0x2B on as it starts each sample, which gives the true starts.
  const std::string rip = std::string(VELMORA_CORPUS_DIR) + "/sonic1_green_hill_zone.vgm";
  if (!FileExists(rip)) GTEST_SKIP() << "no " << rip;
  const velmora::convert::LoadedLog log = velmora::convert::LoadInput(rip);
  std::set<std::int64_t> starts;
  std::int64_t frame = 0;
  const auto& c = log.Commands;
  for (std::size_t at = 0; at < c.size();) {
    if (c[at] == 0) {
      ++frame;
      ++at;
    } else if (c[at] == 3) {
      at += 2;
    } else {
      if (c[at] == 1 && c[at + 1] == 0x2B && (c[at + 2] & 0x80) != 0) starts.insert(frame);
      at += 3;
    }
  }
  const DrumKit kit = FindDrums(ReadFile(rip));
  std::set<std::int64_t> hits;
  for (const auto& hit : kit.Hits) hits.insert(hit.Frame);
  std::size_t found = 0;
  for (const std::int64_t start : starts) found += hits.count(start) + hits.count(start + 1) > 0 ? 1 : 0;
  // The driver's first write, in frame 0, starts no sample.
  EXPECT_GE(found + 1, starts.size());
  EXPECT_LE(hits.size(), starts.size());
}

}  // namespace
