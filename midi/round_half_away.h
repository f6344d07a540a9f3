// std::round without the call into the maths library, which the inner loops
// of the tempo search and the retime would otherwise make for every event.
#pragma once

#include <cmath>
#include <cstdint>

namespace velmora::midi {

// The nearest whole number, halves away from zero, the sign of zero kept:
// exactly what std::round gives for every double.
inline double RoundHalfAway(double value) {
  // From 2^52 on every double is whole; NaN and infinities pass through too.
  if (!(std::abs(value) < 4503599627370496.0)) return value;
  const double whole = static_cast<double>(static_cast<std::int64_t>(value));  // toward zero, exact
  const double rest = value - whole;                                           // exact
  double rounded = whole;
  if (rest >= 0.5) rounded += 1;
  if (rest <= -0.5) rounded -= 1;
  return std::copysign(rounded, value);
}

}  // namespace velmora::midi
