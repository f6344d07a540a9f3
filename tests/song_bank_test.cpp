// The song's sound bank made from voices, tones and a kit of our own, each
// played by libgme: held sounds loop over whole periods where they hold,
// struck ones die away unlooped, every sample sounds at the key it is rooted
// at, and every key of every preset plays one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "chip_player/play_log.h"
#include "convert/bank/chip_logs.h"
#include "convert/bank/song_bank.h"

namespace {

using velmora::convert::BankVoice;
using velmora::convert::FmOperator;
using velmora::convert::FmVoice;
using velmora::convert::SongSounds;
using velmora::soundfont::Generator;

// Every operator alike: multiple, total level, attack, decay, sustain level and release.
FmVoice Voice(int algorithm, std::array<int, 4> multiples, std::array<int, 4> levels, int decay, int sustainLevel,
              int release) {
  FmVoice voice;
  voice.AlgorithmFeedback = static_cast<std::uint8_t>(algorithm);
  for (std::size_t slot = 0; slot < 4; ++slot) {
    FmOperator& op = voice.Operators[slot];
    op.DetuneMultiple = static_cast<std::uint8_t>(multiples[slot]);
    op.TotalLevel = static_cast<std::uint8_t>(levels[slot]);
    op.ScaleAttack = 31;
    op.AmDecay = static_cast<std::uint8_t>(decay);
    op.SustainRelease = static_cast<std::uint8_t>((sustainLevel << 4) | release);
  }
  return voice;
}

// An organ: four carriers at multiples 1, 2, 4 and 8, held at full.
FmVoice Organ() { return Voice(7, {1, 2, 4, 8}, {10, 20, 30, 40}, 0, 0, 8); }
// A bell: a carrier at 1 under a modulator at 3, dying away 40 dB in about half a second.
FmVoice Bell() { return Voice(4, {3, 1, 3, 1}, {30, 127, 30, 0}, 16, 15, 6); }

// The fundamental of `samples` at `rate` by the first peak of their
// autocorrelation, between 40 Hz and 4 kHz.
double Fundamental(std::span<const std::int16_t> samples, double rate) {
  const std::size_t n = std::min<std::size_t>(samples.size(), 8192);
  const auto lowest = static_cast<std::size_t>(rate / 4000), highest = static_cast<std::size_t>(rate / 40);
  std::vector<double> r(highest + 1);
  for (std::size_t lag = lowest; lag <= highest && lag < n; ++lag) {
    for (std::size_t i = 0; i + lag < n; ++i) r[lag] += double(samples[i]) * samples[i + lag];
  }
  const double best = *std::max_element(r.begin() + static_cast<std::ptrdiff_t>(lowest), r.end());
  // The first lag near the best, as the octave below also correlates.
  for (std::size_t lag = lowest + 1; lag < highest; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      return rate / (lag + 0.5 * (a - c) / (a - 2 * b + c));
    }
  }
  return 0;
}

double SampleHz(const velmora::soundfont::Sample& sample) {
  return 440.0 * std::pow(2.0, (sample.RootKey - sample.Correction / 100.0 - 69) / 12.0);
}

struct Made {
  SongSounds Song;
  velmora::soundfont::Bank Bank;
};

Made MakeBank() {
  Made made;
  made.Song.Name = "Test song";
  made.Song.Voices = {BankVoice{Organ(), 48, 72, 0, 0, 19, "FM 1 Organ"}, BankVoice{Bell(), 60, 60, 0, 1, 19, "FM 2 Bell"}};
  made.Song.NoiseDrums = {{38, 1, true, {1.0f, 0.5f, 0.25f}, 0.05}};
  auto bank = velmora::convert::MakeSongBank(made.Song, velmora::chip_player::PlayVgm);
  if (bank) made.Bank = std::move(*bank);
  return made;
}

const velmora::soundfont::Preset* PresetAt(const velmora::soundfont::Bank& bank, int number, int program) {
  for (const auto& preset : bank.Presets) {
    if (preset.Bank == number && preset.Program == program) return &preset;
  }
  return nullptr;
}

TEST(SongBank, HeldVoicesLoopOverWholePeriodsAndStruckOnesDieAway) {
  const Made made = MakeBank();
  ASSERT_FALSE(made.Bank.Presets.empty());
  const auto* organ = PresetAt(made.Bank, 0, 19);
  const auto* bell = PresetAt(made.Bank, 1, 19);
  ASSERT_TRUE(organ && bell);
  for (const auto& zone : made.Bank.Instruments[organ->Instrument].Zones) {
    const auto& sample = made.Bank.Samples[zone.Sample];
    ASSERT_TRUE(sample.Loop.has_value()) << sample.Name;
    const auto [start, end] = *sample.Loop;
    EXPECT_GE(end - start, 2048u) << sample.Name;
    // What follows the loop's end is what its start plays again.
    int peak = 1, jump = 0;
    for (const std::int16_t v : sample.Data) peak = std::max(peak, std::abs(int{v}));
    for (std::uint32_t j = 0; j < 16; ++j) jump = std::max(jump, std::abs(sample.Data[end + j] - sample.Data[start + j]));
    EXPECT_LT(jump, peak / 20) << sample.Name << ": the loop clicks";
    EXPECT_LE(sample.Data.size(), end + 64u);
  }
  for (const auto& zone : made.Bank.Instruments[bell->Instrument].Zones) {
    const auto& sample = made.Bank.Samples[zone.Sample];
    EXPECT_FALSE(sample.Loop.has_value()) << sample.Name;
    EXPECT_LT(sample.Data.size(), 44100u) << "a struck voice is kept until it has died away";
  }
}

TEST(SongBank, EverySampleSoundsAtItsRootAndEveryKeyPlaysOne) {
  const Made made = MakeBank();
  ASSERT_FALSE(made.Bank.Presets.empty());
  for (const auto& preset : made.Bank.Presets) {
    const auto& instrument = made.Bank.Instruments[preset.Instrument];
    if (preset.Bank == velmora::convert::kDrumBank) continue;
    int next = 0;
    for (const auto& zone : instrument.Zones) {
      EXPECT_EQ(zone.LowKey, next) << preset.Name;
      next = zone.HighKey + 1;
    }
    EXPECT_EQ(next, 128) << preset.Name;
  }
  // The organ's samples and the PSG's tones, pitched by their own sound.
  for (const auto* preset : {PresetAt(made.Bank, 0, 19), PresetAt(made.Bank, 0, 80)}) {
    ASSERT_NE(preset, nullptr);
    for (const auto& zone : made.Bank.Instruments[preset->Instrument].Zones) {
      const auto& sample = made.Bank.Samples[zone.Sample];
      const double heard = Fundamental(std::span(sample.Data).subspan(sample.Data.size() / 4), sample.Rate);
      if (SampleHz(sample) > 2000) continue;  // past what the measure reads
      EXPECT_NEAR(12 * std::log2(heard / SampleHz(sample)), 0.0, 0.3) << sample.Name << " sounds at " << heard;
    }
  }
  // The organ's roots lie across the notes the song plays it at.
  const auto& organ = made.Bank.Instruments[PresetAt(made.Bank, 0, 19)->Instrument];
  EXPECT_GE(organ.Zones.size(), 3u);
  for (const auto& zone : organ.Zones) {
    const int root = made.Bank.Samples[zone.Sample].RootKey;
    EXPECT_TRUE(root >= 47 && root <= 73) << root;
  }
}

TEST(SongBank, AVoiceAnOctaveDownIsRootedWhereItSounds) {
  // Carriers at multiple 0: the channel's frequency halved, written an octave lower.
  SongSounds song;
  song.Voices = {BankVoice{Voice(7, {0, 0, 0, 0}, {20, 127, 127, 127}, 0, 0, 8), 48, 48, -12, 0, 33, "FM 1 Bass"}};
  const auto bank = velmora::convert::MakeSongBank(song, velmora::chip_player::PlayVgm);
  ASSERT_TRUE(bank.has_value());
  const auto& sample = bank->Samples[bank->Instruments[0].Zones[0].Sample];
  EXPECT_NEAR(sample.RootKey - sample.Correction / 100.0, 48, 0.5);
  const double heard = Fundamental(std::span(sample.Data).subspan(sample.Data.size() / 4), sample.Rate);
  EXPECT_NEAR(12 * std::log2(heard / 130.81), 0.0, 0.3) << heard;
}

TEST(SongBank, AVoiceOnlyEverPlayedQuietlyIsSampledAsCleanlyAsALoudOne) {
  // One carrier, so its level changes nothing but the level: sampled at
  // total level 100 (75 dB down) it is the voice at 20, scaled, not the
  // model's 16 bits at -75 dB.
  auto sample = [](int level) {
    SongSounds song;
    song.Voices = {BankVoice{Voice(7, {1, 1, 1, 1}, {level, 127, 127, 127}, 0, 0, 8), 60, 60, 0, 0, 73, "FM 1"}};
    const auto bank = velmora::convert::MakeSongBank(song, velmora::chip_player::PlayVgm);
    EXPECT_TRUE(bank.has_value());
    return bank ? bank->Samples[bank->Instruments[0].Zones[0].Sample].Data : std::vector<std::int16_t>{};
  };
  const std::vector<std::int16_t> loud = sample(20), quiet = sample(100);
  ASSERT_FALSE(loud.empty());
  ASSERT_FALSE(quiet.empty());
  const std::size_t n = std::min({loud.size(), quiet.size(), std::size_t{8000}});
  double power = 0, apart = 0;
  for (std::size_t i = 0; i < n; ++i) {
    power += double(loud[i]) * loud[i];
    apart += (double(loud[i]) - quiet[i]) * (double(loud[i]) - quiet[i]);
  }
  EXPECT_LT(10 * std::log10(apart / power), -20) << "the quiet voice's sample is not the loud one's";
}

TEST(SongBank, TheKitsHitsAndTheNoisesKeepTheirLevels) {
  velmora::convert::DrumKit kit;
  velmora::convert::KitSample low;
  for (int i = 0; i < 800; ++i) low.Bytes.push_back(static_cast<std::uint8_t>(128 + 64 * std::sin(i * 0.05)));
  low.RateHz = 8000;
  low.Content = 0;
  low.Key = 36;
  low.Sound.Peak = 64;
  velmora::convert::KitSample faster = low;
  faster.RateHz = 16000;
  faster.Key = 41;
  kit.Samples = {low, faster};
  SongSounds song;
  song.Kit = &kit;
  song.NoiseDrums = {{36, 1, true, {}, 0.1}, {38, 1, true, {1.0f, 0.5f}, 0.1}};
  const auto bank = velmora::convert::MakeSongBank(song, velmora::chip_player::PlayVgm);
  ASSERT_TRUE(bank.has_value());
  const auto* drums = PresetAt(*bank, velmora::convert::kDrumBank, 0);
  ASSERT_NE(drums, nullptr);
  const auto& zones = bank->Instruments[drums->Instrument].Zones;
  // Key 36 is the kit's, so the noise plays only 38; the faster play is the
  // same sample an octave up.
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].LowKey, 36);
  EXPECT_EQ(zones[1].LowKey, 41);
  EXPECT_EQ(zones[0].Sample, zones[1].Sample);
  auto generator = [](const velmora::soundfont::Zone& zone, Generator which) {
    for (const auto& [g, amount] : zone.Generators) {
      if (g == which) return static_cast<int>(amount);
    }
    return 0;
  };
  EXPECT_EQ(generator(zones[1], Generator::CoarseTune) * 100 + generator(zones[1], Generator::FineTune), 1200);
  EXPECT_EQ(zones[0].Modulators.size(), 1u) << "a hit's velocity is its own level";
  EXPECT_EQ(zones[2].LowKey, 38);
  EXPECT_TRUE(zones[2].Modulators.empty());
  // The noise drum fades as its envelope does: its second frame half the first.
  const auto& noise = bank->Samples[zones[2].Sample].Data;
  auto rms = [&](std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(noise[i]) * noise[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  ASSERT_GE(noise.size(), 2 * 735u);
  EXPECT_NEAR(20 * std::log10(rms(735, 1470) / rms(0, 735)), -6.0, 1.5);
}

TEST(SongBank, TheSameBankOnAnyNumberOfThreads) {
  Made made = MakeBank();
  ASSERT_FALSE(made.Bank.Presets.empty());
  const std::vector<std::uint8_t> many = velmora::soundfont::EncodeSoundFont(made.Bank);
  for (const unsigned threads : {1u, 3u}) {
    made.Song.Threads = threads;
    const auto bank = velmora::convert::MakeSongBank(made.Song, velmora::chip_player::PlayVgm);
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(velmora::soundfont::EncodeSoundFont(*bank), many) << threads << " threads";
  }
}

TEST(SongBank, NothingToPlayTheSoundsMakesNoBank) {
  SongSounds song;
  song.Voices = {BankVoice{Organ(), 60, 60, 0, 0, 19, "FM 1 Organ"}};
  EXPECT_FALSE(velmora::convert::MakeSongBank(song, nullptr).has_value());
  const velmora::convert::ChipPlayer silent = [](std::span<const std::uint8_t>, double) { return std::vector<float>{}; };
  EXPECT_FALSE(velmora::convert::MakeSongBank(song, silent).has_value());
}

TEST(ChipLogs, AnFmPitchPlaysTheFrequencyAskedForWithinItsNumbersStep) {
  for (const double hz : {30.0, 65.4, 261.6, 440.0, 1000.0, 3000.0}) {
    const auto pitch = velmora::convert::FmPitchOf(hz);
    EXPECT_LE(pitch.Number, 2047);
    EXPECT_NEAR(12 * std::log2(pitch.Hz() / hz), 0.0, 0.05) << hz;
  }
}

// A voice at operator frequencies of its own is played as the song played
// it, on channel 3 in its special mode: its sound moves with those, not
// with the channel's frequency. Here a carrier under a modulator: at
// frequencies of 0 it holds still, and with a detune below 0, which the
// chip wraps round to nearly half its rate, it hisses.
TEST(ChipLogs, AVoiceAtItsOperatorsOwnFrequenciesPlaysThemOnChannelThree) {
  const auto crossings = [](const FmVoice& played) {
    const std::vector<std::uint8_t> log = velmora::convert::FmVoiceLog(played, velmora::convert::FmPitchOf(440), 0.5);
    const std::vector<float> samples = velmora::chip_player::PlayVgm(log, 0.5);
    int count = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) count += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return count / 0.5;
  };
  for (const int detune : {0, 7}) {
    FmVoice voice = Voice(4, {1, 1, detune << 4 | 1, 1}, {40, 127, 0, 127}, 0, 0, 7);
    const double channels = crossings(voice);
    voice.OwnFrequencies = true;
    voice.Frequencies = {0, 0, 4 << 11};
    const double own = crossings(voice);
    if (detune == 0) {
      EXPECT_GT(channels, 800) << "a tone at 440 Hz";
      EXPECT_LT(own, 10) << "frequency 0 holds still";
    } else {
      EXPECT_GT(own, 10000) << "a hiss";
      EXPECT_GT(own, 5 * channels);
    }
  }
}

}  // namespace
