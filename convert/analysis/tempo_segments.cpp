#include "convert/analysis/tempo_segments.h"

#include <algorithm>
#include <cmath>

#include "convert/analysis/tempo_grid.h"

namespace velmora::convert {
namespace {

constexpr int kWindowBars = 8;
constexpr std::size_t kFewestOnsets = 16;
// A window whose share on the grid falls this far below the segment's is searched.
constexpr double kFallsBelow = 0.15;
// How much more of a stretch another step must hold to be a tempo change.
constexpr double kClearlyBetter = 0.25;
// Steps this close are one tempo that drifted.
constexpr double kSameStep = 0.03;
// How much more of a stretch the drifted lines must hold to follow them.
constexpr double kDriftedBetter = 0.1;
// The drift is taken out every this many windows.
constexpr int kRefitEvery = 4;
// The steps a stretch repeats at most clearly that its new step is looked for near.
constexpr std::size_t kStrongest = 4;

// The segment with the drift taken out, where enough onsets say so and the change is small.
void Refit(const LineFit& fit, GridSegment& segment) {
  const double step = segment.Step;
  if (fit.Fit(segment.Downbeat, segment.Step, static_cast<double>(kFewestOnsets))) segment.Quarter *= segment.Step / step;
}

double Share(std::span<const double> onsets, double origin, double step) {
  return onsets.empty() ? 0 : static_cast<double>(CountOnLines(onsets, origin, step)) / static_cast<double>(onsets.size());
}

// The quarter for lines of `step`: the one nearest `near` that keeps the written lines no coarser than the step.
double QuarterFor(double step, int linesPerQuarter, double near) {
  double chosen = 0;
  for (const double quarter : {step * linesPerQuarter, step * linesPerQuarter / 2}) {
    if (quarter < kShortestQuarter || quarter > kLongestQuarter) continue;
    if (chosen == 0 || std::abs(std::log(quarter / near)) < std::abs(std::log(chosen / near))) chosen = quarter;
  }
  return chosen;
}

std::span<const double> Between(std::span<const double> onsets, std::size_t& from, double start, double end) {
  while (from < onsets.size() && onsets[from] < start - kOnLine) ++from;
  std::size_t to = from;
  while (to < onsets.size() && onsets[to] < end - kOnLine) ++to;
  return onsets.subspan(from, to - from);
}

}  // namespace

std::vector<GridSegment> FollowSegments(std::span<const double> onsets, const GridSegment& opening, int linesPerQuarter) {
  std::vector<GridSegment> segments{opening};
  LineFit fit;
  double held = 0, counted = 0;  // the segment's onsets on its lines, and all of its onsets
  std::size_t from = 0;
  int windows = 0;
  double start = opening.Downbeat;
  const double last = onsets.back();
  while (start <= last) {
    GridSegment& segment = segments.back();
    const double length = kWindowBars * 4 * segment.Quarter;
    std::size_t at = from;
    const std::span<const double> window = Between(onsets, at, start, start + length);
    from = at;
    if (window.size() < kFewestOnsets) {
      start += length;
      continue;
    }
    const double share = Share(window, segment.Downbeat, segment.Step);
    const double usual = counted == 0 ? share : held / counted;
    if (share >= usual - kFallsBelow) {
      fit.Add(window, segment.Downbeat, segment.Step);
      held += share * static_cast<double>(window.size());
      counted += static_cast<double>(window.size());
      if (++windows % kRefitEvery == 0) Refit(fit, segment);
      start += length;
      continue;
    }
    // Two windows from here, searched for a step that holds them clearly better.
    std::size_t ahead = from;
    const std::span<const double> stretch = Between(onsets, ahead, start, start + 2 * length);
    Grid other = BestGridNear(stretch, RepeatingSteps(stretch, kShortestLine, kLongestLine, kHalvesAndDoubles, kStrongest));
    if (other.Step != 0) {
      // The step in the middle of those that hold as many, its lines true
      // on either side of the stretch.
      Grid fitted = other;
      FitLines(stretch, fitted.Origin, fitted.Step);
      fitted.On = CountOnLines(stretch, fitted.Origin, fitted.Step);
      if (fitted.On >= other.On) other = fitted;
    }
    const double otherShare = other.Step == 0 ? 0 : static_cast<double>(other.On) / static_cast<double>(stretch.size());
    const double quarter = other.Step == 0 ? 0 : QuarterFor(other.Step, linesPerQuarter, segment.Quarter);
    // A step within a few percent is the same tempo drifted: its lines follow
    // the drift where they hold the stretch better, at a tempo a hair off.
    const bool drifted = std::abs(other.Step / segment.Step - 1) < kSameStep;
    const double needed = drifted ? kDriftedBetter : kClearlyBetter;
    const double newQuarter = drifted ? segment.Quarter * other.Step / segment.Step : quarter;
    if (newQuarter == 0 || otherShare < Share(stretch, segment.Downbeat, segment.Step) + needed) {
      start += 2 * length;  // a free stretch: the grid goes on as it was
      continue;
    }
    // The change at the old segment's bar line that best divides the
    // stretch between the two; it may lie in the window before, which still
    // held most of its onsets.
    const double bar = 4 * segment.Quarter;
    const double earliest = std::max(segment.Downbeat + bar, start - length);
    const double firstBar = segment.Downbeat + std::ceil((earliest - segment.Downbeat) / bar - 1e-9) * bar;
    const std::span<const double> around(std::lower_bound(onsets.begin(), onsets.end(), firstBar - kOnLine),
                                         stretch.end());
    double change = firstBar;
    std::size_t most = 0;
    for (double split = firstBar; split <= start + 2 * length; split += bar) {
      const auto middle = std::lower_bound(around.begin(), around.end(), split - kOnLine);
      const std::size_t on = CountOnLines({around.begin(), middle}, segment.Downbeat, segment.Step) +
                             CountOnLines({middle, around.end()}, other.Origin, other.Step);
      if (on > most) {
        most = on;
        change = split;
      }
    }
    // The new segment's downbeat: its line at the change, or the first after it.
    double downbeat = other.Origin + std::round((change - other.Origin) / other.Step) * other.Step;
    if (downbeat < change - kOnLine) downbeat += other.Step;
    if (downbeat <= segment.Downbeat) {
      start += 2 * length;
      continue;
    }
    segments.push_back({downbeat, other.Step, newQuarter});
    fit = {};
    held = counted = 0;
    windows = 0;
    start = downbeat;
  }
  return segments;
}

}  // namespace velmora::convert
