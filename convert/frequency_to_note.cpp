#include "convert/frequency_to_note.h"

#include <algorithm>
#include <array>
#include <limits>

namespace basVelmora {
namespace {

constexpr double kLadderStart = 37.0;
// The decimal 1.0594630102, a little below the twelfth root of two; the notes
// depend on exactly this ratio.
constexpr double kSemitoneRatio = 1.0594630102;

// Enough steps for the ladder to pass the largest 32-bit value.
constexpr int kSteps = 311;

// Threshold k is 37 times the ratio k + 1 times, each product rounded to
// double before the next, as a step-by-step search would compute them.
std::array<double, kSteps> BuildLadder() {
  std::array<double, kSteps> ladder{};
  double x = kLadderStart;
  for (double& threshold : ladder) {
    x *= kSemitoneRatio;
    threshold = x;
  }
  return ladder;
}

const std::array<double, kSteps> kLadder = BuildLadder();

}  // namespace

std::uint8_t FrequencyToNote(std::int32_t value, std::uint8_t periodFlag) {
  // The step count is the first threshold at or above the value.
  const double target = static_cast<double>(value);
  const auto step = static_cast<int>(std::lower_bound(kLadder.begin(), kLadder.end(), target) - kLadder.begin());
  const int note = periodFlag == 0 ? step - 37 : 102 - step;
  return static_cast<std::uint8_t>(std::clamp(note, 0, 127));
}

}  // namespace basVelmora
