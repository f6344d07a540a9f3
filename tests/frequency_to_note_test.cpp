/*
 * Checks FrequencyToNote, which maps a chip value to a MIDI note, against fixed examples and
 * against LadderSearch, a slow reference that climbs a ladder of semitone steps. A flag of 0 reads
 * the value as a frequency, where larger means higher; a nonzero flag reads it as a period, where
 * larger means lower.
 */
#include "convert/chips/frequency_to_note.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using velmora::convert::FrequencyToNote;

// The search as a person would write it: multiply until the ladder reaches
// the value. The converter must agree with it everywhere.
int LadderSearch(std::int32_t value, bool period) {
  double x = 37.0;
  int step = -1;
  // The body runs before the test, so zero and negative values stop at step 0, where x is about
  // 39.2. That is why 39 as a period gives note 102 and 40 gives 101.
  do {
    x *= 1.0594630102;
    ++step;
  } while (x < static_cast<double>(value));
  // Frequencies up to 332 stop at step 37 or below and clamp to 0; 333 needs step 38 and gives
  // note 1.
  const int note = period ? 102 - step : step - 37;
  return note < 0 ? 0 : note > 127 ? 127 : note;
}

struct NoteCase {
  std::int32_t value;
  int flag;
  int note;
};

class KnownNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(KnownNotes, MapToTheirLadderStep) {
  const auto& c = GetParam();
  EXPECT_EQ(FrequencyToNote(c.value, static_cast<std::uint8_t>(c.flag)), c.note) << c.value << " flag " << c.flag;
}

INSTANTIATE_TEST_SUITE_P(Fm, KnownNotes,
                         ::testing::Values(NoteCase{0, 0, 0}, NoteCase{-5, 0, 0}, NoteCase{39, 0, 0},
                                           NoteCase{332, 0, 0}, NoteCase{333, 0, 1}, NoteCase{10304, 0, 60},
                                           NoteCase{10631, 0, 60}, NoteCase{10632, 0, 61}, NoteCase{17296, 0, 69},
                                           NoteCase{16878, 0, 69}, NoteCase{17880, 0, 69}, NoteCase{16877, 0, 68},
                                           NoteCase{17881, 0, 70}, NoteCase{19424, 0, 71}, NoteCase{262016, 0, 116},
                                           NoteCase{std::numeric_limits<std::int32_t>::max(), 0, 127}));

// Periods 249 to 263 share note 69, and their neighbours 248 and 264 fall on 70 and 68. Flag 7
// must act like flag 1.
INSTANTIATE_TEST_SUITE_P(Psg, KnownNotes,
                         ::testing::Values(NoteCase{0, 1, 102}, NoteCase{39, 1, 102}, NoteCase{40, 1, 101},
                                           NoteCase{254, 1, 69}, NoteCase{249, 1, 69}, NoteCase{263, 1, 69},
                                           NoteCase{248, 1, 70}, NoteCase{264, 1, 68}, NoteCase{1023, 1, 45},
                                           NoteCase{53, 1, 96}, NoteCase{254, 7, 69},
                                           NoteCase{std::numeric_limits<std::int32_t>::max(), 1, 0}));

TEST(FrequencyToNote, AgreesWithTheStepwiseSearchForEveryChipValue) {
  for (std::int32_t v = -2; v <= 262016; ++v) {
    // ASSERT ends the test at the first mismatch instead of reporting thousands.
    ASSERT_EQ(FrequencyToNote(v, 0), LadderSearch(v, false)) << "FM " << v;
  }
  for (std::int32_t v = 0; v <= 1023; ++v) {
    ASSERT_EQ(FrequencyToNote(v, 1), LadderSearch(v, true)) << "PSG " << v;
  }
}

TEST(FrequencyToNote, AgreesWithTheStepwiseSearchAtEveryThreshold) {
  // Values right at, below and above each product are where a table built
  // any other way would drift by one.
  double x = 37.0;
  for (int k = 0; k < 300; ++k) {
    // Multiplied up step by step as in LadderSearch, because computing the power directly could
    // round differently.
    x *= 1.0594630102;
    const auto around = static_cast<std::int64_t>(x);
    for (std::int64_t v = around - 1; v <= around + 1; ++v) {
      if (v > std::numeric_limits<std::int32_t>::max()) continue;
      const auto value = static_cast<std::int32_t>(v);
      ASSERT_EQ(FrequencyToNote(value, 0), LadderSearch(value, false)) << value;
      ASSERT_EQ(FrequencyToNote(value, 1), LadderSearch(value, true)) << value;
    }
  }
}

}  // namespace
