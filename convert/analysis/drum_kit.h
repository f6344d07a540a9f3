// What the DAC sample pass finds: the song's drum kit and the hits played on it.
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::convert {

// How a kit sample sounds, measured from its bytes at the rate it played.
struct SampleSound {
  double Seconds = 0;
  double RateHz = 0;
  int Peak = 0;               // the largest distance from the centre level 0x80, 0-128
  double CrossingsHz = 0;     // zero crossings per second: low for a thump, high for a hiss
  double Periodicity = 0;     // 0 for noise, near 1 for a steady tone
  double PitchHz = 0;         // the tone's frequency when it has one, else 0

  bool operator==(const SampleSound&) const = default;
};

struct KitSample {
  std::vector<std::uint8_t> Bytes;  // the longest play heard, 8-bit unsigned
  double RateHz = 0;                // writes per frame times 60, or the stream's rate
  int Content = 0;                  // samples with one content and several rates share it
  SampleSound Sound;
  int Key = 0;                      // its General MIDI drum key
  std::int64_t Hits = 0;
};

struct DrumHit {
  std::int64_t Frame = 0;     // the frame its sample starts in
  std::int64_t EndFrame = 0;  // the frame after its last byte
  int Sample = 0;             // into the kit
  int Peak = 0;               // its own largest distance from 0x80
};

struct DrumKit {
  std::vector<KitSample> Samples;  // in the order first heard
  std::vector<DrumHit> Hits;       // by frame
};

}  // namespace velmora::convert
