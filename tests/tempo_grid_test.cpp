// The fast searches of the tempo finder against plain ones: the bounded
// search for the best lines against every step it may choose from, and the
// forward reading of a tempo map against the map's own search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/analysis/tempo_finder.h"
#include "convert/analysis/tempo_grid.h"
#include "midi/tempo_map.h"

namespace {

using namespace velmora::convert;

// Onsets on a grid of `step` from `origin`, some dropped and some moved off it.
std::vector<double> Onsets(std::mt19937& random, double step, double origin, int lines) {
  std::vector<double> onsets;
  for (int line = 0; line < lines; ++line) {
    if (random() % 100 < 45) continue;
    double frame = std::round(origin + line * step);
    if (random() % 100 < 20) frame += static_cast<double>(random() % 5) - 2;
    if (onsets.empty() || frame > onsets.back()) onsets.push_back(frame);
  }
  return onsets;
}

TEST(TempoGrid, TheBoundedSearchFindsWhatEveryStepNearTheCandidateHolds) {
  std::mt19937 random(17);
  for (int round = 0; round < 40; ++round) {
    const double step = kShortestLine + (kLongestLine - kShortestLine) * (random() % 1000) / 1000.0;
    const std::vector<double> onsets = Onsets(random, step, random() % 7, 200 + static_cast<int>(random() % 400));
    ASSERT_GE(onsets.size(), 2u);
    const double candidate = step * (1 + (static_cast<double>(random() % 200) - 100) * 1e-5);
    const double candidates[] = {candidate};
    const Grid found = BestGridNear(onsets, candidates);
    // Every step the search may choose from, each with its best phase.
    const double span = onsets.back() - onsets.front();
    const double fine = 0.05 / span, coarse = 16 * fine;
    const auto cells = static_cast<int>(std::ceil(0.006 / coarse));
    std::size_t most = 0;
    for (int i = -cells; i <= cells; ++i) {
      for (int j = -8; j <= 8; ++j) {
        const double tried = candidate * (1 + i * coarse) * (1 + j * fine);
        if (tried < kShortestLine || tried > kLongestLine) continue;
        most = std::max(most, BestPhase(onsets, tried).On);
      }
    }
    EXPECT_EQ(found.On, most) << "round " << round << ", step " << step;
    EXPECT_EQ(CountOnLines(onsets, found.Origin, found.Step), found.On) << "round " << round;
  }
}

// The finer bins only spare the phase search of steps that cannot win: the
// grid found is the one every let-through step searched gives, bit for bit,
// and each bound holds at least what the step's best phase does.
TEST(TempoGrid, TheFinerBoundSparesOnlySearchesThatCannotWin) {
  std::mt19937 random(29);
  std::vector<std::uint32_t> bins;
  for (int round = 0; round < 120; ++round) {
    const double step = kShortestLine + (kLongestLine - kShortestLine) * (random() % 1000) / 1000.0;
    std::vector<double> onsets = Onsets(random, step, static_cast<double>(random() % 7), 100 + static_cast<int>(random() % 700));
    if (round % 4 == 0) {
      for (double& onset : onsets) onset += (random() % 1000) / 1000.0;
    }
    ASSERT_GE(onsets.size(), 2u);
    const std::vector<double> candidates = RepeatingSteps(onsets, kShortestLine, kLongestLine);
    const Grid fast = BestGridNear(onsets, candidates), slow = BestGridNearPhaseByPhase(onsets, candidates);
    EXPECT_EQ(fast.Step, slow.Step) << "round " << round;
    EXPECT_EQ(fast.Origin, slow.Origin) << "round " << round;
    EXPECT_EQ(fast.On, slow.On) << "round " << round;
    EXPECT_EQ(fast.Slack, slow.Slack) << "round " << round;
    for (int tried = 0; tried < 20; ++tried) {
      const double near = step * (1 + (static_cast<double>(random() % 2001) - 1000) * 1e-5);
      const double reference = onsets[random() % onsets.size()];
      const std::size_t on = BestPhaseBySorting(onsets, near).On;
      EXPECT_GE(BinnedBound(onsets, near, reference, 0.5 / 64, 64, bins), on) << "round " << round;
      EXPECT_GE(BinnedBound(onsets, near, reference, 0, 16, bins), on) << "round " << round;
    }
  }
}

// Four places at a time give the bins one at a time gives, and four onsets
// at a time the count on the lines: onsets on whole frames and between
// them, before the reference and after, a count that leaves some over, at
// both bin widths the search uses.
TEST(TempoGrid, TheBoundAndTheCountAreTheSameFourAtATime) {
  std::mt19937 random(53);
  std::vector<std::uint32_t> bins, slowBins;
  for (int round = 0; round < 400; ++round) {
    const double step = kShortestLine + (kLongestLine - kShortestLine) * (random() % 10000) / 10000.0;
    std::vector<double> onsets = Onsets(random, step * (1 + (random() % 3) * 0.5), static_cast<double>(random() % 7) - 3,
                                        static_cast<int>(random() % 900));
    if (round % 3 == 0) {
      for (double& onset : onsets) onset += (random() % 1000) / 1000.0;
    }
    if (onsets.empty()) continue;
    const double reference = onsets[random() % onsets.size()] + (round % 5 == 0 ? 0.25 : 0.0);
    const int binsPerFrame = round % 2 == 0 ? 16 : 64;
    const double widen = (random() % 4) * 0.1;
    EXPECT_EQ(BinnedBound(onsets, step, reference, widen, binsPerFrame, bins),
              BinnedBoundOneAtATime(onsets, step, reference, widen, binsPerFrame, slowBins))
        << "round " << round;
    EXPECT_EQ(bins, slowBins) << "round " << round;
    // And the onsets on a grid's lines, counted four at a time, at lines
    // through an onset, between frames and at halves, where rounding decides.
    const double origin = reference + (round % 4) * 0.25;
    EXPECT_EQ(CountOnLines(onsets, origin, step), CountOnLinesOneAtATime(onsets, origin, step)) << "round " << round;
    const double halfway = onsets.front() + step / 2 + kOnLine;
    EXPECT_EQ(CountOnLines(onsets, halfway, step), CountOnLinesOneAtATime(onsets, halfway, step)) << "round " << round;
  }
}

// The search's vote ranges worked out once give the steps that working
// them out gap by gap gives, for songs and for the short stretches a
// tempo change is looked for in.
TEST(TempoGrid, TheRepeatingStepsAreTheSameWithTheRangesKept) {
  std::mt19937 random(71);
  for (int round = 0; round < 150; ++round) {
    const double step = kShortestLine + (kLongestLine - kShortestLine) * (random() % 1000) / 1000.0;
    std::vector<double> onsets = Onsets(random, step * (1 + (random() % 4) * 0.5), static_cast<double>(random() % 7),
                                        10 + static_cast<int>(random() % 800));
    if (round % 5 == 0) {
      for (double& onset : onsets) onset += (random() % 1000) / 1000.0;
    }
    EXPECT_EQ(RepeatingSteps(onsets, kShortestLine, kLongestLine), RepeatingStepsRangeByRange(onsets, kShortestLine, kLongestLine))
        << "round " << round;
    EXPECT_EQ(RepeatingSteps(onsets, kShortestLine, kLongestLine, kHalvesAndDoubles, 4),
              RepeatingStepsRangeByRange(onsets, kShortestLine, kLongestLine, kHalvesAndDoubles, 4))
        << "round " << round;
  }
}

TEST(TempoGrid, TheBinnedPhaseIsThePhaseOfTheSortedPlaces) {
  // Onsets on whole frames and between them, repeated, before frame 0, few
  // and many, at steps across the range and at its ends.
  std::mt19937 random(41);
  for (int round = 0; round < 300; ++round) {
    const double step = round % 50 == 0 ? kShortestLine : round % 50 == 1 ? kLongestLine
                                                        : kShortestLine + (kLongestLine - kShortestLine) * (random() % 10000) / 10000.0;
    std::vector<double> onsets = Onsets(random, step * (1 + (random() % 3) * 0.5), static_cast<double>(random() % 7) - 3,
                                        static_cast<int>(random() % 600));
    if (round % 3 == 0) {
      for (double& onset : onsets) onset += (random() % 1000) / 1000.0;
    }
    if (round % 7 == 0 && !onsets.empty()) onsets.insert(onsets.end(), onsets.size() / 2, onsets.back());
    const Grid fast = BestPhase(onsets, step), slow = BestPhaseBySorting(onsets, step);
    EXPECT_EQ(fast.On, slow.On) << "round " << round;
    EXPECT_EQ(fast.Origin, slow.Origin) << "round " << round;
    EXPECT_EQ(fast.Slack, slow.Slack) << "round " << round;
  }
}

TEST(TempoGrid, AFoundPhaseHoldsItsOnsetsAnywhereWithinItsSlack) {
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const double step = 2.25 + (random() % 500) / 100.0;
    const std::vector<double> onsets = Onsets(random, step, random() % 5, 300);
    const Grid grid = BestPhase(onsets, step);
    ASSERT_GE(grid.Slack, 0);
    for (const double move : {-grid.Slack, 0.0, grid.Slack}) {
      EXPECT_EQ(CountOnLines(onsets, grid.Origin + move * 0.999, step), grid.On)
          << "round " << round << " move " << move << " origin " << grid.Origin << " step " << step;
    }
  }
}

TEST(TempoGrid, ReadingAMapForwardGivesWhatItsSearchGives) {
  std::mt19937 random(23);
  for (int round = 0; round < 20; ++round) {
    std::vector<velmora::midi::TempoChange> changes;
    std::uint64_t tick = 0;
    for (int i = 0; i < 30; ++i) {
      changes.push_back({tick, 200000 + static_cast<std::uint32_t>(random() % 1800000)});
      tick += 1 + random() % 5000;
    }
    const velmora::midi::TempoMap map(changes);
    velmora::midi::TempoMap::Reader reader(map);
    double microseconds = 0;
    std::uint64_t at = 0;
    for (int i = 0; i < 3000; ++i) {
      // Mostly forward, now and then back, as a measure's lines and bar ends are read.
      if (random() % 10 == 0) {
        microseconds = std::max(0.0, microseconds - static_cast<double>(random() % 2000000));
        at = at > 5000 ? at - random() % 5000 : 0;
      } else {
        microseconds += static_cast<double>(random() % 100000);
        at += random() % 400;
      }
      ASSERT_EQ(reader.TickAt(microseconds), map.TickAt(microseconds)) << "round " << round << " at " << microseconds;
      ASSERT_EQ(reader.MicrosecondsAt(at), map.MicrosecondsAt(at)) << "round " << round << " at tick " << at;
    }
  }
}

}  // namespace
