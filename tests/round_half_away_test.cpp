/*
 * Holds RoundHalfAway to the exact bits of std::round, first on chosen edge values, then on 200000
 * pseudo-random ones from a fixed seed.
 */
#include "midi/round_half_away.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using velmora::midi::RoundHalfAway;

// The same bits as std::round: the sign of zero, NaN, every magnitude.
void ExpectStdRound(double value) {
  // Comparing with == would let 0.0 pass for -0.0, which std::round returns for -0.25.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(RoundHalfAway(value)), std::bit_cast<std::uint64_t>(std::round(value)))
      << "for " << value;
}

TEST(RoundHalfAway, IsStdRoundAtTheEdges) {
  const double kInfinity = std::numeric_limits<double>::infinity();
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 to it gives 1.0, so rounding
  // by floor(x + 0.5) would fail here. 4503599627370495.5 is the last double with a half, just
  // under 2^52.
  for (const double value : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                             std::nextafter(0.5, 1.0), std::nextafter(-0.5, -1.0), 4503599627370495.5,
                             -4503599627370495.5, 4503599627370496.0, 9007199254740993.0, 1e300, -1e300,
                             std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                             kInfinity, -kInfinity}) {
    ExpectStdRound(value);
  }
  EXPECT_TRUE(std::isnan(RoundHalfAway(std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundHalfAway, IsStdRoundOnRandomValues) {
  // Halves and their neighbours, small and large, any sign.
  std::mt19937_64 random(37);
  for (int i = 0; i < 200000; ++i) {
    // Scales run from 2^-10 to 2^59, past the point where doubles have no fraction.
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 70) - 10);
    double value = (static_cast<double>(random() % (1u << 30)) / (1u << 30)) * scale;
    if (i % 3 == 0) value = std::floor(value) + 0.5;
    if (i % 5 == 0) value = std::nextafter(value, i % 2 == 0 ? 0.0 : 1e308);
    ExpectStdRound(i % 2 == 0 ? value : -value);
  }
}

}  // namespace
