#include "convert/bank/song_bank.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "convert/analysis/voice_sound.h"
#include "convert/bank/chip_logs.h"
#include "convert/chips/dynamics.h"
#include "threads/side_by_side.h"

namespace velmora::convert {
namespace {

using soundfont::Generator;

constexpr double kVoiceSeconds = 1.0;      // the longest an FM voice is played before its loop
constexpr int kMostRootsAVoice = 6;        // samples of a voice across its range
constexpr int kSemitonesARoot = 6;         // a sample plays at most this far from its root, where it can
constexpr std::size_t kShortestLoop = 2048;
constexpr std::size_t kTail = 64;          // samples kept after a loop's end
constexpr std::size_t kBlock = kLogRate / 100;  // a level is measured every 10 ms
constexpr double kStruck = 40;             // dB below its peak where a voice has died away
constexpr double kSteady = 1.5;            // dB a held level may move within its loop

// The mean amplitude of the voice's carriers, by the function the velocities come from.
double CarrierMean(const FmVoice& voice) {
  FmChannelState heard;
  heard.Algorithm = static_cast<std::uint8_t>(voice.Algorithm());
  for (std::size_t slot = 0; slot < 4; ++slot) heard.TotalLevel[slot] = voice.Operators[slot].TotalLevel & 0x7F;
  return std::max(CarrierAmplitude(heard), 1e-4);
}

// The voice with its carriers raised together until their mean is at least
// 20 dB below full: a voice only ever played quietly is played loud enough
// that the model's 16 bits hold it, and still far from where carriers clip.
FmVoice HeardWell(const FmVoice& voice) {
  constexpr double kQuietest = 0.1;
  const double mean = CarrierMean(voice);
  if (mean >= kQuietest) return voice;
  const int steps = static_cast<int>(std::floor(20 * std::log10(kQuietest / mean) / 0.75));
  FmVoice raised = voice;
  for (int slot = 0; slot < 4; ++slot) {
    if (!raised.IsCarrier(slot)) continue;
    std::uint8_t& level = raised.Operators[static_cast<std::size_t>(slot)].TotalLevel;
    level = static_cast<std::uint8_t>(std::max(0, (level & 0x7F) - steps));
  }
  return raised;
}


// A played sound and how it is kept: whole, or looped in [LoopStart, LoopEnd).
struct Played {
  std::vector<float> Samples;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> Loop;
  double RootNote = 60;  // the note it sounds at, fractional
};

std::vector<double> BlockLevels(const std::vector<float>& samples) {
  std::vector<double> levels;
  for (std::size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
    double power = 0;
    for (std::size_t i = at; i < at + kBlock; ++i) power += double(samples[i]) * samples[i];
    levels.push_back(10 * std::log10(power / kBlock + 1e-20));
  }
  return levels;
}

// The loop length closest to a whole number of `period`s, at least kShortestLoop.
std::size_t LoopLength(double period, std::size_t longest) {
  const auto first = static_cast<std::size_t>(std::ceil(static_cast<double>(kShortestLoop) / period));
  std::size_t best = 0;
  double bestError = 2;
  for (std::size_t k = std::max<std::size_t>(first, 1); k < first + 64; ++k) {
    const double length = k * period;
    if (length > static_cast<double>(longest)) break;
    const double error = std::abs(length - std::round(length));
    if (error < bestError - 1e-9) {
      bestError = error;
      best = static_cast<std::size_t>(std::lround(length));
    }
  }
  return best;
}

// Where a loop near `length` long, starting near `start`, joins its end
// most smoothly: the start looked for within `reach` samples either side,
// the length a sample either way. Sets both.
void SmoothestLoop(const std::vector<float>& x, std::size_t& start, std::size_t& length, std::size_t reach) {
  constexpr std::size_t kSpan = 16;
  std::size_t bestStart = start, bestLength = length;
  double bestCost = INFINITY;
  const std::size_t low = start > reach + kSpan ? start - reach : kSpan;
  for (std::size_t l = length - 1; l <= length + 1; ++l) {
    for (std::size_t s = low; s <= start + reach && s + l + kSpan < x.size(); ++s) {
      double cost = 0;
      for (std::size_t j = 0; j < 2 * kSpan && cost < bestCost; ++j) {
        const double d = x[s - kSpan + j] - x[s + l - kSpan + j];
        cost += d * d;
      }
      if (cost < bestCost) {
        bestCost = cost;
        bestStart = s;
        bestLength = l;
      }
    }
  }
  start = bestStart;
  length = bestLength;
}

// The period the model plays near `nominal` samples: its frequencies are
// the chip's, stepped as the model steps them, so a loop of many periods
// drifts unless it is measured. The lag of the strongest correlation near
// it over the samples from `from`, between whole samples by a parabola.
double MeasuredPeriod(const std::vector<float>& x, std::size_t from, double nominal) {
  constexpr std::size_t kWindow = 8192;
  const auto low = static_cast<std::size_t>(std::max(2.0, std::floor(nominal) - 3));
  const auto high = static_cast<std::size_t>(std::ceil(nominal) + 3);
  if (from + kWindow + high + 1 > x.size()) return nominal;
  std::vector<double> r(high + 2, 0);
  for (std::size_t lag = low - 1; lag <= high + 1; ++lag) {
    for (std::size_t i = from; i < from + kWindow; ++i) r[lag] += double(x[i]) * x[i + lag];
  }
  std::size_t best = low;
  for (std::size_t lag = low; lag <= high; ++lag) {
    if (r[lag] > r[best]) best = lag;
  }
  const double a = r[best - 1], b = r[best], c = r[best + 1];
  const double bend = a - 2 * b + c;
  return bend < 0 ? static_cast<double>(best) + 0.5 * (a - c) / bend : static_cast<double>(best);
}

// A held sound looped over whole periods where its level holds still; a sound
// that dies away kept whole until it has.
void KeepSound(Played& played, double period) {
  std::vector<float>& x = played.Samples;
  const std::vector<double> levels = BlockLevels(x);
  if (levels.size() < 20) return;
  const double peak = *std::max_element(levels.begin(), levels.end());
  double end = 0;
  for (std::size_t b = levels.size() - 10; b < levels.size(); ++b) end += levels[b] / 10;
  if (end < peak - kStruck) {
    std::size_t last = levels.size();
    while (last > 1 && levels[last - 1] < peak - 60) --last;
    x.resize(std::min(x.size(), (last + 1) * kBlock));
    const std::size_t fade = std::min<std::size_t>(x.size(), kBlock / 2);
    for (std::size_t i = 0; i < fade; ++i) x[x.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    return;
  }
  std::size_t steady = levels.size();
  while (steady > 10 && std::abs(levels[steady - 1] - end) <= kSteady) --steady;
  period = MeasuredPeriod(x, std::min(std::max(steady, std::size_t{10}) * kBlock, x.size() / 3), period);
  std::size_t length = LoopLength(period, x.size() / 2);
  if (length == 0) return;
  std::size_t start = std::max(steady, std::size_t{10}) * kBlock;
  const auto reach = static_cast<std::size_t>(period) + 1;
  if (start + length + kTail + reach > x.size()) start = x.size() - length - kTail - reach;
  SmoothestLoop(x, start, length, reach);
  x.resize(std::min(x.size(), start + length + kTail));
  played.Loop = {{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + length)}};
}

void TakeOutDc(std::vector<float>& x, std::size_t from, std::size_t to) {
  if (to <= from) return;
  double mean = 0;
  for (std::size_t i = from; i < to; ++i) mean += x[i];
  mean /= static_cast<double>(to - from);
  for (float& v : x) v -= static_cast<float>(mean);
}

// The frequency the PSG plays at `period`.
double PsgHz(int period) { return kPsgClock / (32.0 * period); }

// One sound to play: its log, how long, and how it is kept.
struct Job {
  std::vector<std::uint8_t> Log;
  double Seconds = 0;
  double Period = 0;  // the loop's period in samples; 0: kept whole
  double RootNote = 60;
  std::string Name;   // the sample's, before its number
  bool Dc = false;    // a DC the model adds, taken out
  bool Noise = false;  // looped between two rises through zero, as noise has no period
  bool FromFirstSound = false;  // the model's noise starts a little late
  float Gain = 1;
  std::vector<float> Envelope;  // by frame, applied to what is played
  Played Out;
};

// Seconds the chip's envelope takes over its whole 96 dB at `rate` (0 to
// 63): 1024 steps, made every 2^(11 - rate/4) of its clocks (a third of the
// FM sample rate) in steps that average 4/8 to 7/8 by the rate's low bits,
// and at most 8 steps a clock.
double EnvelopeSeconds(int rate) {
  if (rate <= 0) return 100;
  const double clock = kFmClock / 144.0 / 3.0;
  const double perClock = std::min(8.0, (4 + (rate & 3)) / 8.0 * std::ldexp(1.0, rate / 4 - 11));
  return 1024.0 / perClock / clock;
}

// The slowest release of the voice's carriers at `pitch`: the release rate
// doubled and one added, doubled again, and raised by the key's code as the
// operator's rate scaling takes it.
double ReleaseSeconds(const FmVoice& voice, FmPitch pitch) {
  const int keyCode = (pitch.Block << 2) | (pitch.Number >> 9);
  double slowest = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if (!voice.IsCarrier(slot)) continue;
    const FmOperator& op = voice.Operators[static_cast<std::size_t>(slot)];
    const int scaling = keyCode >> (3 - (op.ScaleAttack >> 6));
    const int rate = std::min(63, 4 * (op.SustainRelease & 0x0F) + 2 + scaling);
    slowest = std::max(slowest, EnvelopeSeconds(rate));
  }
  return slowest;
}

std::vector<int> RootsOf(int low, int high) {
  const int span = std::max(0, high - low);
  const int count = std::clamp(span / kSemitonesARoot + 1, 1, kMostRootsAVoice);
  std::vector<int> roots;
  for (int i = 0; i < count; ++i) {
    roots.push_back(count == 1 ? (low + high) / 2 : low + static_cast<int>(std::lround(span * (i + 0.5) / count)));
  }
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  return roots;
}

// Zones over every key, each sample from halfway to the root below to halfway to the one above.
std::vector<soundfont::Zone> ZonesOver(const std::vector<int>& roots, std::size_t firstSample,
                                       const std::vector<std::pair<Generator, std::int16_t>>& generators) {
  std::vector<soundfont::Zone> zones;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    soundfont::Zone zone;
    zone.LowKey = static_cast<std::uint8_t>(i == 0 ? 0 : (roots[i - 1] + roots[i]) / 2 + 1);
    zone.HighKey = static_cast<std::uint8_t>(i + 1 == roots.size() ? 127 : (roots[i] + roots[i + 1]) / 2);
    zone.Sample = firstSample + i;
    zone.Generators = generators;
    zones.push_back(zone);
  }
  return zones;
}

std::string Truncated(std::string name) {
  if (name.size() > 19) name.resize(19);
  return name;
}

}  // namespace

std::optional<soundfont::Bank> MakeSongBank(const SongSounds& song, const ChipPlayer& play) {
  if (!play) return std::nullopt;
  std::vector<Job> jobs;
  // FM voices: each at roots across the notes the file plays it at.
  std::vector<std::vector<int>> voiceRoots;
  for (const BankVoice& voice : song.Voices) {
    const std::vector<int>& roots = voiceRoots.emplace_back(RootsOf(voice.LowNote, voice.HighNote));
    for (const int root : roots) {
      const FmPitch pitch = FmPitchOf(NoteHz(root - voice.Shift));
      Job job;
      // At the carriers' levels of its loudest note: the chip's output clips
      // where several carriers add up, so the sound depends on them. The
      // sample is scaled back to full, as the velocity takes the level.
      const FmVoice played = HeardWell(voice.Voice);
      job.Log = FmVoiceLog(played, pitch, kVoiceSeconds);
      job.Gain = static_cast<float>(1.0 / CarrierMean(played));
      job.Seconds = kVoiceSeconds;
      job.Name = "FM ";
      // Every partial is a whole number of halves of the channel's frequency.
      job.Period = 2.0 * kLogRate / pitch.Hz();
      job.RootNote = 69 + 12 * std::log2(pitch.Hz() / 440.0) + voice.Shift;
      jobs.push_back(std::move(job));
    }
  }
  // PSG tones, an octave apart.
  const std::size_t firstTone = jobs.size();
  std::vector<int> toneRoots;
  for (int note = 48; note <= 108; note += 12) {
    const int period = std::clamp(static_cast<int>(std::lround(PsgHz(1) / NoteHz(note))), 1, 1023);
    Job job;
    job.Log = PsgToneLog(period, 0.3);
    job.Seconds = 0.3;
    job.Period = kLogRate / PsgHz(period);
    job.RootNote = 69 + 12 * std::log2(PsgHz(period) / 440.0);
    job.Dc = true;
    job.Name = "PSG tone ";
    toneRoots.push_back(note);
    jobs.push_back(std::move(job));
  }
  // The noise at its three rates, white and periodic, looped: the file's notes and drums shape it.
  const std::size_t firstNoise = jobs.size();
  constexpr std::array<int, 3> kNoiseNotes{95, 60, 31};  // the notes the conversion gives each rate
  for (const bool white : {false, true}) {
    for (int rate = 0; rate < 3; ++rate) {
      Job job;
      job.Log = PsgNoiseLog(rate, white, 0x3F, 0.5);
      job.Seconds = 0.5;
      job.RootNote = kNoiseNotes[static_cast<std::size_t>(rate)];
      job.Dc = true;
      job.Noise = true;
      job.Name = "Noise ";
      jobs.push_back(std::move(job));
    }
  }
  // The DAC's kit: a sample for each content, at the rate of its longest play.
  const std::size_t firstDac = jobs.size();
  std::map<int, std::size_t> contentJob;  // content -> kit sample played
  std::vector<std::size_t> dacSamples;
  if (song.Kit != nullptr) {
    for (std::size_t s = 0; s < song.Kit->Samples.size(); ++s) {
      const KitSample& sample = song.Kit->Samples[s];
      auto [at, added] = contentJob.try_emplace(sample.Content, s);
      if (!added && song.Kit->Samples[at->second].Bytes.size() < sample.Bytes.size()) at->second = s;
    }
    for (const auto& [content, s] : contentJob) {
      const KitSample& sample = song.Kit->Samples[s];
      Job job;
      job.Log = DacLog(sample.Bytes, sample.RateHz);
      job.Seconds = static_cast<double>(sample.Bytes.size()) / std::max(sample.RateHz, 1.0) + 0.02;
      job.RootNote = sample.Key;
      // At full swing: a hit's velocity is its own peak, in proportion.
      job.Gain = static_cast<float>(song.DacGain * 128.0 / std::clamp(sample.Sound.Peak, 1, 128));
      job.Name = "DAC ";
      jobs.push_back(std::move(job));
      dacSamples.push_back(s);
    }
  }
  // The noise's drums on the keys the kit leaves free, each with its hits' fade.
  std::vector<bool> taken(128, false);
  if (song.Kit != nullptr) {
    for (const KitSample& sample : song.Kit->Samples) {
      if (sample.Key >= 0 && sample.Key <= 127) taken[static_cast<std::size_t>(sample.Key)] = true;
    }
  }
  const std::size_t firstNoiseDrum = jobs.size();
  std::vector<const NoiseDrum*> noiseDrums;
  for (const NoiseDrum& drum : song.NoiseDrums) {
    if (drum.Key < 0 || drum.Key > 127 || taken[static_cast<std::size_t>(drum.Key)]) continue;
    taken[static_cast<std::size_t>(drum.Key)] = true;
    Job job;
    job.Seconds = std::clamp(drum.Seconds, 0.05, 2.0);
    job.Log = PsgNoiseLog(std::clamp(drum.Rate, 0, 2), drum.White, 0x3F, job.Seconds + 0.05);
    job.RootNote = drum.Key;
    job.Dc = true;
    job.Gain = static_cast<float>(song.NoiseDrumGain);
    job.Envelope = drum.Envelope;
    job.FromFirstSound = true;
    job.Name = "Noise drum ";
    jobs.push_back(std::move(job));
    noiseDrums.push_back(&drum);
  }

  threads::RunSideBySide(jobs.size(), [&](std::size_t j) {
    Job& job = jobs[j];
    job.Out.Samples = play(job.Log, job.Seconds);
    job.Out.RootNote = job.RootNote;
    if (job.Out.Samples.empty()) return;
    if (job.FromFirstSound) {
      std::vector<float>& x = job.Out.Samples;
      const auto first = std::find_if(x.begin(), x.end(), [&](float v) { return v != x.front(); });
      x.erase(x.begin(), first);
    }
    if (job.Period > 0) {
      KeepSound(job.Out, job.Period);
    } else if (job.Noise) {
      std::vector<float>& x = job.Out.Samples;
      auto rise = [&](std::size_t from) {
        while (from + 1 < x.size() && !(x[from] <= 0 && x[from + 1] > 0)) ++from;
        return from + 1;
      };
      const std::size_t start = rise(x.size() / 10), end = rise(x.size() * 8 / 10);
      if (end + kTail < x.size()) {
        x.resize(end + kTail);
        job.Out.Loop = {{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)}};
      }
    }
    if (job.Dc) {
      const auto loop = job.Out.Loop.value_or(std::pair<std::uint32_t, std::uint32_t>{0, static_cast<std::uint32_t>(job.Out.Samples.size())});
      TakeOutDc(job.Out.Samples, loop.first, loop.second);
    }
    constexpr std::size_t kFrame = kLogRate / 60;
    for (std::size_t i = 0; i < job.Out.Samples.size(); ++i) {
      const float fade = job.Envelope.empty() ? 1.0f : job.Envelope[std::min(i / kFrame, job.Envelope.size() - 1)];
      job.Out.Samples[i] *= job.Gain * fade;
    }
  }, song.Threads);
  if (std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.Out.Samples.empty(); })) return std::nullopt;

  // One gain for every sound keeps the chips' balance; the loudest near full scale.
  float loudest = 1e-6f;
  for (const Job& job : jobs) {
    for (const float v : job.Out.Samples) loudest = std::max(loudest, std::abs(v));
  }
  const float gain = 0.9f / loudest;

  soundfont::Bank bank;
  bank.Name = song.Name;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Played& played = jobs[j].Out;
    soundfont::Sample& sample = bank.Samples.emplace_back();
    sample.Name = Truncated(jobs[j].Name + std::to_string(j));
    sample.Rate = kLogRate;
    sample.Data.resize(played.Samples.size());
    for (std::size_t i = 0; i < played.Samples.size(); ++i) {
      sample.Data[i] = static_cast<std::int16_t>(std::clamp(std::lround(played.Samples[i] * gain * 32767.0f), -32767L, 32767L));
    }
    const long cents = std::lround(played.RootNote * 100);
    const long key = std::clamp((cents + 50) / 100, 0L, 127L);
    sample.RootKey = static_cast<std::uint8_t>(key);
    sample.Correction = static_cast<std::int8_t>(std::clamp(key * 100 - cents, -99L, 99L));
    sample.Loop = played.Loop;
  }

  std::vector<soundfont::Modulator> modulators{soundfont::kVelocityToFilter, soundfont::kVelocityToFilterAsSpecified};
  if (song.OwnLevels) modulators.push_back(soundfont::kVolumeToAttenuation);
  auto loopMode = [&](std::size_t s) {
    return bank.Samples[s].Loop ? soundfont::kLoopContinuously : soundfont::kNoLoop;
  };
  // Every channel of the chips plays one note at a time: a new note on a channel ends the one before.
  constexpr std::int16_t kOneAtATime = 3;
  auto addPreset = [&](std::string name, std::uint16_t bankNumber, std::uint16_t program, std::vector<soundfont::Zone> zones) {
    for (soundfont::Zone& zone : zones) {
      zone.Generators.emplace_back(Generator::SampleModes, loopMode(zone.Sample));
      const bool classed = std::any_of(zone.Generators.begin(), zone.Generators.end(),
                                       [](const auto& g) { return g.first == Generator::ExclusiveClass; });
      if (!classed) zone.Generators.emplace_back(Generator::ExclusiveClass, kOneAtATime);
    }
    bank.Instruments.push_back({Truncated(name), std::move(zones), modulators});
    bank.Presets.push_back({Truncated(std::move(name)), bankNumber, program, bank.Instruments.size() - 1});
  };

  std::size_t sample = 0;
  for (std::size_t v = 0; v < song.Voices.size(); ++v) {
    const BankVoice& voice = song.Voices[v];
    const std::vector<int>& roots = voiceRoots[v];
    std::vector<soundfont::Zone> zones = ZonesOver(roots, sample, {});
    for (std::size_t r = 0; r < roots.size(); ++r) {
      const FmPitch pitch = FmPitchOf(NoteHz(roots[r] - voice.Shift));
      zones[r].Generators.emplace_back(Generator::ReleaseVolEnv, soundfont::Timecents(ReleaseSeconds(voice.Voice, pitch)));
    }
    addPreset(voice.Name, voice.Bank, voice.Program, std::move(zones));
    sample += roots.size();
  }
  // The PSG's envelope is its volume writes: it stops at once.
  const std::vector<std::pair<Generator, std::int16_t>> cut{{Generator::ReleaseVolEnv, soundfont::Timecents(0.01)}};
  addPreset("PSG tone", 0, static_cast<std::uint16_t>(song.PsgProgram), ZonesOver(toneRoots, firstTone, cut));
  const std::size_t tonePreset = bank.Instruments.size() - 1;
  for (int white = 0; white < 2; ++white) {
    std::vector<soundfont::Zone> zones;
    for (int rate = 2; rate >= 0; --rate) {
      soundfont::Zone zone;
      // Rate 0 is the highest noise: keys above 77; rate 2 below 46.
      zone.LowKey = static_cast<std::uint8_t>(rate == 0 ? 78 : rate == 1 ? 46 : 0);
      zone.HighKey = static_cast<std::uint8_t>(rate == 0 ? 127 : rate == 1 ? 77 : 45);
      zone.Sample = firstNoise + static_cast<std::size_t>(3 * white + rate);
      zone.Generators = cut;
      zones.push_back(zone);
    }
    addPreset(white ? "PSG white noise" : "PSG periodic noise", 0,
              static_cast<std::uint16_t>(song.NoisePrograms[static_cast<std::size_t>(white)]), std::move(zones));
  }
  // The kit: the DAC plays one sample at a time, and so does the noise.
  std::vector<soundfont::Zone> kit;
  std::vector<bool> given(128, false);
  if (song.Kit != nullptr) {
    for (const KitSample& hit : song.Kit->Samples) {
      if (hit.Key < 0 || hit.Key > 127 || given[static_cast<std::size_t>(hit.Key)]) continue;
      given[static_cast<std::size_t>(hit.Key)] = true;
      const std::size_t played = static_cast<std::size_t>(
          std::find(dacSamples.begin(), dacSamples.end(), contentJob.at(hit.Content)) - dacSamples.begin());
      const KitSample& base = song.Kit->Samples[dacSamples[played]];
      const double semitones = 12 * std::log2(std::max(hit.RateHz, 1.0) / std::max(base.RateHz, 1.0));
      const long cents = std::lround(semitones * 100);
      soundfont::Zone zone;
      zone.LowKey = zone.HighKey = static_cast<std::uint8_t>(hit.Key);
      zone.Sample = firstDac + played;
      zone.Generators = {{Generator::OverridingRootKey, static_cast<std::int16_t>(hit.Key)},
                         {Generator::CoarseTune, static_cast<std::int16_t>(cents / 100)},
                         {Generator::FineTune, static_cast<std::int16_t>(cents % 100)},
                         {Generator::ExclusiveClass, 1},
                         {Generator::ReleaseVolEnv, soundfont::Timecents(0.05)}};
      zone.Modulators = {soundfont::kVelocityAsAmplitude};
      kit.push_back(zone);
    }
  }
  for (std::size_t d = 0; d < noiseDrums.size(); ++d) {
    const NoiseDrum& drum = *noiseDrums[d];
    soundfont::Zone zone;
    zone.LowKey = zone.HighKey = static_cast<std::uint8_t>(drum.Key);
    zone.Sample = firstNoiseDrum + d;
    zone.Generators = {{Generator::OverridingRootKey, static_cast<std::int16_t>(drum.Key)},
                       {Generator::ExclusiveClass, 2},
                       {Generator::ReleaseVolEnv, soundfont::Timecents(0.01)}};
    kit.push_back(zone);
  }
  if (!kit.empty()) addPreset("Drums", kDrumBank, 0, std::move(kit));
  // A synth starts every channel on bank 0's first program: one the song
  // leaves free plays the PSG's tone rather than nothing.
  const bool free = std::none_of(bank.Presets.begin(), bank.Presets.end(),
                                 [](const soundfont::Preset& p) { return p.Bank == 0 && p.Program == 0; });
  if (free) bank.Presets.push_back({"PSG tone", 0, 0, tonePreset});
  return bank;
}

}  // namespace velmora::convert
