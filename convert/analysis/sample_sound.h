// Measuring how a DAC sample sounds, so that it can be given a drum key.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/analysis/drum_kit.h"

namespace velmora::convert {

// The sound of 8-bit unsigned `bytes` played at `rateHz`. The periodicity
// and pitch take the most work and are measured only when `withPitch`.
SampleSound MeasureSampleSound(std::span<const std::uint8_t> bytes, double rateHz, bool withPitch);
// The same with the periodicity summed one lag at a time: what
// MeasureSampleSound is held to.
SampleSound MeasureSampleSoundLagByLag(std::span<const std::uint8_t> bytes, double rateHz, bool withPitch);

// The kit sample that sounds most like a sound; the kit is not empty. Its
// samples' measures are taken on their log scale once: a song may have
// thousands of hits to place.
class ClosestSampleFinder {
 public:
  explicit ClosestSampleFinder(const std::vector<KitSample>& kit);
  int operator()(const SampleSound& sound) const;

 private:
  struct Scaled {
    double Seconds = 0, CrossingsHz = 0, RateHz = 0;
  };
  static Scaled Scale(const SampleSound& sound);
  std::vector<Scaled> kit_;
};

}  // namespace velmora::convert
