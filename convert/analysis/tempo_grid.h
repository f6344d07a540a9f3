// Grids of lines through note onsets: how many onsets a grid holds, the
// phase of a step that holds the most, the steps the onsets repeat at, and
// the step and phase of the best constant tempo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::convert {

// Lines `Step` frames apart through `Origin`, and how many onsets they hold.
struct Grid {
  double Origin = 0;
  double Step = 0;
  std::size_t On = 0;
  double Slack = 0;  // how far the origin may move either way and hold the same onsets
};

// The onsets within half a frame of a line.
std::size_t CountOnLines(std::span<const double> onsets, double origin, double step);
// The same one onset at a time, on any processor: what CountOnLines is held to.
std::size_t CountOnLinesOneAtATime(std::span<const double> onsets, double origin, double step);

// The phase of `step` that holds the most onsets, at the middle of the
// phases that hold as many, so that rounding moves none off.
Grid BestPhase(std::span<const double> onsets, double step);
// The same by sorting the onsets' places outright: what BestPhase is held to.
Grid BestPhaseBySorting(std::span<const double> onsets, double step);

// Every `times`-th line of `grid`, at whichever of its phases holds the most.
Grid BestPhaseAmong(std::span<const double> onsets, const Grid& grid, int times);

// The ratios of a repetition that may be the lines it hides: its halves,
// thirds and doubles; and the fewer a new stretch's step is looked for in.
inline constexpr double kHiddenLines[] = {0.5, 2.0, 1.0 / 3, 2.0 / 3, 1.5, 3.0, 0.75, 4.0 / 3, 0.25, 4.0};
inline constexpr double kHalvesAndDoubles[] = {0.5, 2.0};

// The steps between `shortest` and `longest` frames the onsets repeat at
// most clearly, with their `ratios`, strongest first.
std::vector<double> RepeatingSteps(std::span<const double> onsets, double shortest, double longest,
                                   std::span<const double> ratios = kHiddenLines, std::size_t strongest = 8);
// The same with each gap's vote ranges worked out as it votes, not read
// from the ranges kept: what RepeatingSteps is held to.
std::vector<double> RepeatingStepsRangeByRange(std::span<const double> onsets, double shortest, double longest,
                                               std::span<const double> ratios = kHiddenLines,
                                               std::size_t strongest = 8);

// Of the steps near `candidates` (within the candidates' own uncertainty),
// tried finely enough that the lines drift by less than a twentieth of a
// frame across the onsets, the step and phase holding the most.
Grid BestGridNear(std::span<const double> onsets, std::span<const double> candidates);
// The same with every step the coarse bins let through searched phase by
// phase: what BestGridNear is held to.
Grid BestGridNearPhaseByPhase(std::span<const double> onsets, std::span<const double> candidates);

// No fewer onsets than `BestPhase` finds at any step whose lines are within
// `widen` frames of those of `step` across the onsets: each onset's place
// (from `reference`) in bins `binsPerFrame` to a frame, and the widest crowd
// of bins a line's reach, widened, can touch. `bins` is room to count in.
std::size_t BinnedBound(std::span<const double> onsets, double step, double reference, double widen,
                        int binsPerFrame, std::vector<std::uint32_t>& bins);
// The same with the places binned one at a time, on any processor: what
// BinnedBound is held to.
std::size_t BinnedBoundOneAtATime(std::span<const double> onsets, double step, double reference, double widen,
                                  int binsPerFrame, std::vector<std::uint32_t>& bins);

// The line numbers against the frames of the onsets on a grid's lines,
// summed as they come: the least-squares lines at any time.
struct LineFit {
  double N = 0, K = 0, F = 0, KK = 0, KF = 0;

  // The onsets on the lines of `origin` and `step`, numbered from `origin`.
  void Add(std::span<const double> onsets, double origin, double step);
  // The fitted lines, where `fewest` onsets or more say so and the step
  // changes by under 1%; `origin` becomes line 0's frame.
  bool Fit(double& origin, double& step, double fewest) const;
};

// The least-squares lines through the onsets on the lines of `origin` and
// `step`: the drift of a step found a little long or short taken out.
void FitLines(std::span<const double> onsets, double& origin, double& step);

// The part of the onsets a constant tempo is searched in: a song of a few
// minutes whole, a longer log (songs joined end to end, say) its first minute.
std::span<const double> SearchedPart(std::span<const double> onsets);

// The lines of 32nds, from 60 to 200 BPM, that hold the most onsets: the
// best constant tempo's grid, searched in `SearchedPart`.
Grid BestConstantGrid(std::span<const double> onsets);

}  // namespace velmora::convert
