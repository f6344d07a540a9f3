#include "convert/chips/frequency_to_note.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace velmora::convert {
namespace {

constexpr double kLadderStart = 37.0;
// The decimal 1.0594630102, a little below the twelfth root of two; the notes
// depend on exactly this ratio.
constexpr double kSemitoneRatio = 1.0594630102;

// Enough steps for the ladder to pass the largest 32-bit value (310), padded
// to a power of two for the search below.
constexpr int kSteps = 512;

// Threshold k is 37 times the ratio k + 1 times, each product rounded to
// double before the next, as a step-by-step search would compute them.
constexpr std::array<double, kSteps> BuildLadder() {
  std::array<double, kSteps> ladder{};
  double x = kLadderStart;
  for (double& threshold : ladder) {
    x *= kSemitoneRatio;
    threshold = x;
  }
  return ladder;
}

constexpr std::array<double, kSteps> kLadder = BuildLadder();

// The index of the first threshold at or above `value`. The search has no
// data-dependent branches: a game's pitches jump about, and mispredicted
// branches would cost more than the whole search.
constexpr int StepCount(double value) {
  const double* base = kLadder.data();
  for (int half = kSteps / 2; half > 0; half /= 2) base = base[half - 1] < value ? base + half : base;
  return static_cast<int>(base - kLadder.data()) + (*base < value ? 1 : 0);
}

constexpr int Clamp(int note) { return std::clamp(note, 0, 127); }

// Every PSG period has its note worked out once.
constexpr std::array<std::uint8_t, 1024> BuildPsgNotes() {
  std::array<std::uint8_t, 1024> notes{};
  for (int period = 0; period < 1024; ++period)
    notes[period] = static_cast<std::uint8_t>(Clamp(102 - StepCount(period)));
  return notes;
}

constexpr std::array<std::uint8_t, 1024> kPsgNotes = BuildPsgNotes();

// Every FM frequency the chip can hold (2047 x 128 at most) has its note
// worked out once, by walking the ladder alongside the values.
constexpr std::int32_t kFmValues = 262144;

std::vector<std::uint8_t> BuildFmNotes() {
  std::vector<std::uint8_t> notes(kFmValues);
  int step = 0;
  for (std::int32_t value = 0; value < kFmValues; ++value) {
    while (kLadder[static_cast<std::size_t>(step)] < static_cast<double>(value)) ++step;
    notes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(Clamp(step - 37));
  }
  return notes;
}

const std::vector<std::uint8_t>& FmNotes() {
  static const std::vector<std::uint8_t> notes = BuildFmNotes();
  return notes;
}

}  // namespace

std::uint8_t FrequencyToNote(std::int32_t value, std::uint8_t periodFlag) {
  if (periodFlag != 0 && value >= 0 && value < 1024) return kPsgNotes[static_cast<std::size_t>(value)];
  if (periodFlag == 0 && value >= 0 && value < kFmValues) return FmNotes()[static_cast<std::size_t>(value)];
  const int step = StepCount(static_cast<double>(value));
  return static_cast<std::uint8_t>(Clamp(periodFlag == 0 ? step - 37 : 102 - step));
}

}  // namespace velmora::convert
