#pragma once

#include <cmath>

namespace velmora::convert {

// Nearest integer with halves to even (94.5 -> 94, 1.5 -> 2), unlike std::round.
inline int RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (fraction > 0.5) return static_cast<int>(floor) + 1;
  if (fraction < 0.5) return static_cast<int>(floor);
  const int low = static_cast<int>(floor);
  return low % 2 == 0 ? low : low + 1;
}

}  // namespace velmora::convert
