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

// The kit sample that sounds most like `sound`; the kit is not empty.
int ClosestSample(const std::vector<KitSample>& kit, const SampleSound& sound);

}  // namespace velmora::convert
