#include "convert/analysis/sample_sound.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::convert {
namespace {

// The stretch the periodicity is measured on: enough for a few periods of a
// low drum, little enough to stay quick for every sample of the kit.
constexpr std::size_t kPitchWindow = 1024;
constexpr double kLowestPitchHz = 40;
constexpr double kHighestPitchHz = 1500;

// The strongest normalised autocorrelation past the first dip below zero,
// and its lag; for noise it stays near 0, for a steady tone near 1.
// Lag by lag, each lag's sums in one pass; fast, four lags' sums in one
// pass, each sum still taken in the order of its samples (the same bits),
// and the sum of the first samples' squares read off one running sum.
template <bool kFast>
void MeasurePeriodicity(std::span<const std::uint8_t> bytes, double rateHz, SampleSound& sound) {
  const std::size_t n = std::min(bytes.size(), kPitchWindow);
  if (n < 16) return;
  std::vector<double> x(n);
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += bytes[i];
  mean /= static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = bytes[i] - mean;
  const auto shortest = static_cast<std::size_t>(std::max(2.0, std::floor(rateHz / kHighestPitchHz)));
  const auto longest = std::min(n / 2, static_cast<std::size_t>(std::ceil(rateHz / kLowestPitchHz)));
  // Each lag's sums: of the products, of the first samples' squares and of the lagged ones'.
  std::vector<double> products(longest + 1, 0), firsts(longest + 1, 0), seconds(longest + 1, 0);
  if constexpr (kFast) {
    // The squares summed as they come: the sum of the first m is the one a lag of n - m takes.
    std::vector<double> running(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) running[i + 1] = running[i] + x[i] * x[i];
    for (std::size_t lag = 1; lag <= longest; ++lag) firsts[lag] = running[n - lag];
    constexpr std::size_t kLags = 4;
    for (std::size_t lag = 1; lag <= longest; lag += kLags) {
      const std::size_t lags = std::min(kLags, longest + 1 - lag);
      // The samples every lag of the four reaches, then each lag's own last ones.
      const std::size_t together = n - (lag + lags - 1);
      std::array<double, kLags> product{}, second{};
      for (std::size_t i = 0; i < together; ++i) {
        for (std::size_t j = 0; j < kLags; ++j) {
          const double lagged = x[i + lag + std::min(j, lags - 1)];
          product[j] += x[i] * lagged;
          second[j] += lagged * lagged;
        }
      }
      for (std::size_t j = 0; j < lags; ++j) {
        for (std::size_t i = together; i + lag + j < n; ++i) {
          product[j] += x[i] * x[i + lag + j];
          second[j] += x[i + lag + j] * x[i + lag + j];
        }
        products[lag + j] = product[j];
        seconds[lag + j] = second[j];
      }
    }
  } else {
    for (std::size_t lag = 1; lag <= longest; ++lag) {
      double product = 0, first = 0, second = 0;
      for (std::size_t i = 0; i + lag < n; ++i) {
        product += x[i] * x[i + lag];
        first += x[i] * x[i];
        second += x[i + lag] * x[i + lag];
      }
      products[lag] = product;
      firsts[lag] = first;
      seconds[lag] = second;
    }
  }
  bool dipped = false;
  double best = 0;
  std::size_t bestLag = 0;
  for (std::size_t lag = 1; lag <= longest; ++lag) {
    const double product = products[lag], first = firsts[lag], second = seconds[lag];
    const double r = first > 0 && second > 0 ? product / std::sqrt(first * second) : 0;
    if (r < 0) dipped = true;
    if (dipped && lag >= shortest && r > best) {
      best = r;
      bestLag = lag;
    }
  }
  sound.Periodicity = best;
  sound.PitchHz = bestLag > 0 ? rateHz / static_cast<double>(bestLag) : 0;
}

template <bool kFast>
SampleSound Measured(std::span<const std::uint8_t> bytes, double rateHz, bool withPitch) {
  SampleSound sound;
  sound.RateHz = rateHz;
  if (bytes.empty() || rateHz <= 0) return sound;
  sound.Seconds = static_cast<double>(bytes.size()) / rateHz;
  // Crossings of the centre with a little hysteresis, so that the wobble of
  // a quiet tail is not counted; without branches, as noise would defeat them.
  std::int64_t crossings = 0;
  int side = 0;
  for (const std::uint8_t level : bytes) {
    sound.Peak = std::max(sound.Peak, std::abs(level - 0x80));
    const int now = (level >= 0x82) - (level <= 0x7E);
    crossings += (side * now) < 0;
    side = now != 0 ? now : side;
  }
  sound.CrossingsHz = static_cast<double>(crossings) / sound.Seconds;
  if (withPitch) MeasurePeriodicity<kFast>(bytes, rateHz, sound);
  return sound;
}

}  // namespace

SampleSound MeasureSampleSound(std::span<const std::uint8_t> bytes, double rateHz, bool withPitch) {
  return Measured<true>(bytes, rateHz, withPitch);
}

SampleSound MeasureSampleSoundLagByLag(std::span<const std::uint8_t> bytes, double rateHz, bool withPitch) {
  return Measured<false>(bytes, rateHz, withPitch);
}

// Distances on a log scale: twice as long or as bright counts the same anywhere.
ClosestSampleFinder::Scaled ClosestSampleFinder::Scale(const SampleSound& sound) {
  auto scale = [](double value) { return std::log(value + 1e-3); };
  return {scale(sound.Seconds), scale(sound.CrossingsHz), scale(sound.RateHz)};
}

ClosestSampleFinder::ClosestSampleFinder(const std::vector<KitSample>& kit) {
  kit_.reserve(kit.size());
  for (const KitSample& sample : kit) kit_.push_back(Scale(sample.Sound));
}

int ClosestSampleFinder::operator()(const SampleSound& sound) const {
  const Scaled scaled = Scale(sound);
  int closest = 0;
  double closestDistance = 0;
  for (std::size_t i = 0; i < kit_.size(); ++i) {
    const double seconds = scaled.Seconds - kit_[i].Seconds;
    const double crossings = scaled.CrossingsHz - kit_[i].CrossingsHz;
    const double rate = scaled.RateHz - kit_[i].RateHz;
    const double distance = seconds * seconds + crossings * crossings + rate * rate;
    if (i == 0 || distance < closestDistance) {
      closest = static_cast<int>(i);
      closestDistance = distance;
    }
  }
  return closest;
}

}  // namespace velmora::convert
