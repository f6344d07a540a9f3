/*
 * Makes drum samples as 8-bit levels from formulas and a seeded noise, and lays them on the DAC
 * among FM and PSG writes. Walk alone holds the timeline: it goes through the frames, starts, cuts
 * off and ends the plays, and passes each write to callbacks. Gym and Vgm supply callbacks that
 * put the same writes into the two log formats, so a change to the order belongs in Walk, where
 * both logs get it.
 */
#include "tests/drum_song.h"

#include <algorithm>
#include <cmath>

#include "tests/vgm_builder.h"

namespace velmora::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Silence is 128; what swings too far is clamped rather than wrapped, so a value of 140 gives 255,
// not 12.
std::uint8_t Level(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(128 + value), 0L, 255L)); }

// The same noise on every run.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The low 8 bits of such a generator repeat soon and are dropped; the upper 24 map to -1 up to
    // just below 1.
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24) * 2 - 1;
  }

 private:
  std::uint32_t state_;
};

DrumSample Sine(double hz, double seconds, double decay, int writesPerFrame, double amplitude) {
  DrumSample sample;
  sample.WritesPerFrame = writesPerFrame;
  const double rate = writesPerFrame * 60.0;
  const auto count = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    sample.Levels.push_back(Level(amplitude * std::exp(-t / decay) * std::sin(2 * kPi * hz * t)));
  }
  return sample;
}

}  // namespace

DrumSample Kick() { return Sine(55, 0.3, 0.09, 133, 120); }

DrumSample FallingKick() {
  DrumSample sample;
  sample.WritesPerFrame = 375;
  const double rate = sample.WritesPerFrame * 60.0;
  double phase = 0;
  for (int i = 0; i < 900; ++i) {
    const double t = i / rate;
    // The pitch moves, so the phase is summed step by step; multiplying the current pitch by the
    // time would bend it wrongly.
    phase += 2 * kPi * (55 + 110 * std::exp(-t / 0.012)) / rate;
    sample.Levels.push_back(Level(120 * std::exp(-t / 0.01) * std::sin(phase)));
  }
  return sample;
}

DrumSample Snare() {
  DrumSample sample;
  sample.WritesPerFrame = 220;
  Noise noise(7);
  double smooth = 0;
  const double rate = sample.WritesPerFrame * 60.0;
  for (int i = 0; i < 2640; ++i) {
    // The weights add up to 1, so the smoothed noise stays within -1 and 1 while its fast changes
    // are damped.
    smooth = 0.55 * smooth + 0.45 * noise.Next();
    sample.Levels.push_back(Level(180 * std::exp(-i / rate / 0.07) * smooth));
  }
  return sample;
}

DrumSample Hat() {
  DrumSample sample;
  sample.WritesPerFrame = 370;
  Noise noise(11);
  const double rate = sample.WritesPerFrame * 60.0;
  for (int i = 0; i < 1332; ++i) sample.Levels.push_back(Level(100 * std::exp(-i / rate / 0.02) * noise.Next()));
  return sample;
}

DrumSample Tom(int writesPerFrame) {
  // One sample, whatever the rate: its levels are those written at 150 a frame.
  DrumSample sample = Sine(200, 0.2, 0.07, 150, 110);
  // Slower writes also lower the pitch: at 130 a frame the 200 Hz sounds at about 173.
  sample.WritesPerFrame = writesPerFrame;
  return sample;
}

DrumSample VoiceClip() {
  DrumSample sample;
  sample.WritesPerFrame = 133;
  Noise noise(3);
  const double rate = sample.WritesPerFrame * 60.0;
  for (int i = 0; i < static_cast<int>(3 * rate); ++i) {
    const double t = i / rate;
    // Syllables: the loudness swells and sinks, the pitch glides, breath underneath.
    const double loudness = 40 + 35 * std::sin(2 * kPi * 3 * t);
    sample.Levels.push_back(Level(loudness * std::sin(2 * kPi * (180 + 60 * std::sin(2 * kPi * 0.7 * t)) * t) +
                                  6 * noise.Next()));
  }
  return sample;
}

template <typename Fm, typename Psg, typename Dac, typename FrameEnd>
void DrumSong::Walk(Fm fm, Psg psg, Dac dac, FrameEnd frame) const {
  std::vector<Play> plays = plays_;
  // Stable, so plays in one frame keep the order they were given in, which is the order in which
  // they cut each other off.
  std::stable_sort(plays.begin(), plays.end(), [](const Play& a, const Play& b) { return a.Frame < b.Frame; });
  std::size_t next = 0;
  int playing = -1;  // into plays
  std::size_t position = 0;
  if (!toggle_) fm(0, 0x2B, 0x80);
  for (int f = 0; f < frames_; ++f) {
    // What the music around the drums writes every frame.
    psg(0x90 | (f % 16));
    fm(0, 0xA4, 0x22);
    fm(0, 0xA0, f & 0xFF);
    if (f % 8 == 0) fm(0, 0x28, 0xF0);
    if (f % 8 == 4) fm(0, 0x28, 0x00);
    fm(0, 0x30, f & 0x7F);  // a register nothing reads, just before the samples
    int budget = playing >= 0 ? samples_[static_cast<std::size_t>(plays[static_cast<std::size_t>(playing)].Sample)].WritesPerFrame : 0;
    int written = 0;
    // Needs a current play. It writes less than count when the sample runs out, and then clears
    // playing; written counts the frame's DAC writes across plays.
    auto writeFrom = [&](int count) {
      const Play& play = plays[static_cast<std::size_t>(playing)];
      const Bytes& levels = samples_[static_cast<std::size_t>(play.Sample)].Levels;
      for (int i = 0; i < count && position < levels.size(); ++i, ++written) {
        if (written == 20) fm(0, 0xA1, f & 0xFF);  // a write of the music in among the samples
        dac(play.Sample, position++);
      }
      if (position >= levels.size()) {
        if (toggle_) fm(0, 0x2B, 0x00);
        playing = -1;
      }
    };
    while (next < plays.size() && plays[next].Frame == f) {
      // AfterWrites counts from the start of the frame: at 50, the old sample gets 50 writes, and
      // a new one of 133 a frame the other 83.
      if (playing >= 0) writeFrom(plays[next].AfterWrites - written);
      playing = static_cast<int>(next++);
      position = 0;
      if (toggle_) fm(0, 0x2B, 0x80);
      budget = samples_[static_cast<std::size_t>(plays[static_cast<std::size_t>(playing)].Sample)].WritesPerFrame;
    }
    if (playing >= 0) writeFrom(budget - written);
    frame();
  }
}

Bytes DrumSong::Gym() const {
  Log log;
  Walk([&](int port, int reg, int data) { log.Fm(port, reg, data); }, [&](int data) { log.Psg(data); },
       [&](int sample, std::size_t index) {
         log.Fm(0, 0x2A, samples_[static_cast<std::size_t>(sample)].Levels[index]);
       },
       [&] { log.Frame(); });
  return log.Take();
}

Bytes DrumSong::Vgm() const {
  velmora::test::Vgm vgm;
  Bytes bank;
  std::vector<std::size_t> offsets;
  for (const DrumSample& sample : samples_) {
    offsets.push_back(bank.size());
    bank.insert(bank.end(), sample.Levels.begin(), sample.Levels.end());
  }
  vgm.Raw({0x67, 0x66, 0x00});
  // The size goes out as four little-endian bytes: 2394 is 0x95A and becomes 5A 09 00 00.
  for (int i = 0; i < 4; ++i) vgm.Raw({static_cast<int>((bank.size() >> (8 * i)) & 0xFF)});
  vgm.Append(bank);
  std::size_t pointer = 0;
  Walk([&](int port, int reg, int data) { vgm.Fm(port, reg, data); }, [&](int data) { vgm.Psg(data); },
       [&](int sample, std::size_t index) {
         const std::size_t at = offsets[static_cast<std::size_t>(sample)] + index;
         // 0x80 plays the byte at the data pointer and moves it on, so a seek is needed only when
         // the next level does not follow the last one played.
         if (at != pointer) {
           vgm.Raw({0xE0});
           for (int i = 0; i < 4; ++i) vgm.Raw({static_cast<int>((at >> (8 * i)) & 0xFF)});
         }
         vgm.Raw({0x80});
         pointer = at + 1;
       },
       [&] { vgm.Raw({0x62}); });
  vgm.Raw({0x66});
  return vgm.Build();
}

}  // namespace velmora::test
