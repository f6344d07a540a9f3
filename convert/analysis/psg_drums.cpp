#include "convert/analysis/psg_drums.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "convert/chips/dynamics.h"
#include "midi/track.h"
#include "midi/track_messages.h"

namespace velmora::convert {
namespace {

// Frames a hat's tick lasts at most, and a drum before it is a cymbal's wash.
constexpr std::uint64_t kShortest = 6;
constexpr std::uint64_t kLongestDrum = 30;

// Periodic noise at tone 2's period buzzes at its pitch: a bass or an effect.
bool Pitched(const NoiseStrike& noise) { return noise.Rate == 3 && !noise.White; }

#include "convert/analysis/psg_noise_levels.inc"

}  // namespace

int PsgDrumKey(const NoiseStrike& noise, std::uint64_t frames) {
  constexpr int kKick = 36, kSnare = 38, kClosedHat = 42, kLowTom = 45, kOpenHat = 46, kCrash = 49;
  if (!noise.White) return frames <= kShortest ? kKick : kLowTom;
  switch (noise.Rate) {
    case 0:
    case 3:  // drivers tune tone 2 high for hats
      return frames <= kShortest ? kClosedHat : frames <= kLongestDrum ? kOpenHat : kCrash;
    case 1:
      return frames <= kLongestDrum ? kSnare : kCrash;
    default:
      return kLowTom;
  }
}

double HeardShare(const NoiseStrike& noise) {
  if (noise.Rate != 3 || !noise.White) return 1;
  constexpr auto kLongest = static_cast<std::int16_t>(std::size(kNoiseAtTonePeriod) - 1);
  return std::pow(10.0, kNoiseAtTonePeriod[std::clamp(noise.Period, std::int16_t{0}, kLongest)] / 10);
}

double PsgNoiseAsDrums(midi::TrackMessages& track, std::span<const NoiseStrike> strikes, int channel) {
  midi::TimedMessages& events = track.Messages;
  // Each noise note on that is no buzz, with its strike and its note off.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Hit {
    std::size_t On = kNone, Off = kNone;
    NoiseStrike Noise;
  };
  std::vector<Hit> hits;
  std::array<std::size_t, 128> open;  // by key, the hit sounding
  open.fill(kNone);
  std::size_t strike = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const midi::TimedMessage& event = events[i];
    if (!event.Kept) continue;  // left out by a pass before
    const int kind = event.Message[0] & 0xF0;
    if ((event.Message[0] & 0x0F) != kPsgNoiseChannel || (kind != midi::kNoteOn && kind != midi::kNoteOff)) continue;
    const std::uint8_t note = event.Message[1] & 0x7F;
    if (kind == midi::kNoteOn && event.Message[2] != 0) {
      // A note on the track lacks a strike for is left a note.
      const NoiseStrike noise = strike < strikes.size() ? strikes[strike] : NoiseStrike{3, false};
      ++strike;
      open[note] = kNone;
      if (Pitched(noise)) continue;
      open[note] = hits.size();
      hits.push_back({i, kNone, noise});
    } else if (open[note] != kNone) {
      hits[open[note]].Off = i;
      open[note] = kNone;
    }
  }
  double heard = 0, weights = 0;
  for (const Hit& hit : hits) {
    midi::TimedMessage& on = events[hit.On];
    heard += VelocityPower(on.Message[2]) * HeardShare(hit.Noise);
    weights += VelocityPower(on.Message[2]);
    // A hit still sounding when the track ends lasts until it does.
    const std::uint64_t frames = (hit.Off != kNone ? events[hit.Off].Time : track.End) - on.Time;
    const auto key = static_cast<std::uint8_t>(PsgDrumKey(hit.Noise, frames));
    on.Message = {static_cast<std::uint8_t>(midi::kNoteOn | channel), key, on.Message[2]};
    if (hit.Off != kNone) {
      events[hit.Off].Message = {static_cast<std::uint8_t>(midi::kNoteOff | channel), key, 0};
      events[hit.Off].Size = 3;
    }
  }
  return weights > 0 ? heard / weights : 1;
}

}  // namespace velmora::convert
