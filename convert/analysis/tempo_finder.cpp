#include "convert/analysis/tempo_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace velmora::convert {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// The first minute is enough to find the step; the rest of the song refines it or changes it.
constexpr std::int64_t kExcerptFrames = 3600;
// An onset this close to a line is on it: an integer frame lies within half a frame of a fractional grid.
constexpr double kOnLine = 0.75;
// The share of onsets on the grid below which a stretch does not follow it,
// and the least that stands out from chance: at least this many times the
// share that onsets at random times would give.
constexpr double kFollows = 0.45;
constexpr double kOverChance = 2.2;
// How much better another step must fit a stretch to be a tempo change.
constexpr double kClearlyBetter = 0.25;
// Steps that fit within this of the best are the same fit: the longest of them is the 16th,
// the shorter being its 32nds and 64ths.
constexpr double kAsGood = 0.85;
constexpr int kStepsPerBar = 16;
constexpr int kWindowBars = 8;
constexpr std::size_t kFewestOnsets = 16;

// Whether a grid of `step` holding `share` of the onsets is more than chance.
bool StandsOut(double share, double step) { return share >= kFollows && share >= kOverChance * 2 * kOnLine / step; }

double Distance(double frame, double origin, double step) {
  const double position = (frame - origin) / step;
  return std::abs(position - std::round(position)) * step;
}

// The share of `onsets` within kOnLine of the grid.
double OnGrid(std::span<const double> onsets, double origin, double step) {
  if (onsets.empty()) return 0;
  std::size_t on = 0;
  for (const double frame : onsets) on += Distance(frame, origin, step) <= kOnLine ? 1 : 0;
  return static_cast<double>(on) / static_cast<double>(onsets.size());
}

// The candidate steps from the longest to the shortest, spaced so that the
// grid drifts by at most a quarter of a step over `span` frames.
std::vector<double> CandidateSteps(double span) {
  std::vector<double> steps;
  for (double step = kLongestStep; step >= kShortestStep;) {
    steps.push_back(step);
    step -= std::max(step * step / (4 * std::max(span, 1.0)), 1e-5);
  }
  return steps;
}

// Of the steps whose fit is within kAsGood of the best, the longest: the
// 16th rather than one of its fractions. `fits` follows `steps`.
std::size_t LongestGoodStep(const std::vector<double>& fits) {
  const double best = *std::max_element(fits.begin(), fits.end());
  for (std::size_t i = 0; i < fits.size(); ++i) {
    const bool peak = (i == 0 || fits[i] >= fits[i - 1]) && (i + 1 == fits.size() || fits[i] >= fits[i + 1]);
    if (peak && fits[i] >= kAsGood * best) return i;
  }
  return static_cast<std::size_t>(std::max_element(fits.begin(), fits.end()) - fits.begin());
}

// How strongly the onsets repeat at `step`, whatever the phase (0 to 1),
// and the phase. Walks every frame of the excerpt with one rotation.
std::complex<double> Resultant(std::span<const double> weights, double step) {
  const std::complex<double> turn = std::polar(1.0, kTwoPi / step);
  std::complex<double> at = 1.0, sum = 0.0;
  for (std::size_t f = 0; f < weights.size(); ++f) {
    if (weights[f] != 0) sum += weights[f] * at;
    at *= turn;
    if (f % 1024 == 1023) at /= std::abs(at);  // keep the rotation on the circle
  }
  return sum;
}

// With the grid's origin fixed, how well `step` fits: the mean cosine of
// each onset's place between two lines.
double FixedOriginFit(std::span<const double> onsets, double origin, double step) {
  double sum = 0;
  for (const double frame : onsets) sum += std::cos(kTwoPi * (frame - origin) / step);
  return sum / static_cast<double>(onsets.size());
}

double BestStepFrom(std::span<const double> onsets, double origin, double span) {
  const std::vector<double> steps = CandidateSteps(span);
  std::vector<double> fits;
  fits.reserve(steps.size());
  for (const double step : steps) fits.push_back(FixedOriginFit(onsets, origin, step));
  return steps[LongestGoodStep(fits)];
}

// Least squares through the onsets near the grid's lines: the line numbers
// against the frames give the origin and the step with the drift taken out.
void Refine(std::span<const double> onsets, double& origin, double& step) {
  double n = 0, sk = 0, sf = 0, skk = 0, skf = 0;
  for (const double frame : onsets) {
    const double k = std::round((frame - origin) / step);
    if (std::abs(frame - origin - k * step) > kOnLine) continue;
    n += 1;
    sk += k;
    sf += frame;
    skk += k * k;
    skf += k * frame;
  }
  const double det = n * skk - sk * sk;
  if (n < kFewestOnsets || std::abs(det) < 1e-9) return;
  const double fittedStep = (n * skf - sk * sf) / det;
  if (fittedStep < kShortestStep || fittedStep > kLongestStep || std::abs(fittedStep / step - 1) > 0.01) return;
  origin = (sf - fittedStep * sk) / n;
  step = fittedStep;
}

std::span<const double> Between(std::span<const double> onsets, double from, double to) {
  const auto first = std::lower_bound(onsets.begin(), onsets.end(), from - kOnLine);
  const auto last = std::lower_bound(first, onsets.end(), to - kOnLine);
  return {first, last};
}

// The onsets' most used place in the bar: the beat first, then which of its beats is the downbeat.
int DownbeatIndex(std::span<const double> onsets, double origin, double step) {
  std::array<int, kStepsPerBar> counts{};
  for (const double frame : onsets) {
    const double k = std::round((frame - origin) / step);
    if (std::abs(frame - origin - k * step) > kOnLine) continue;
    const auto place = static_cast<std::int64_t>(k) % kStepsPerBar;
    ++counts[static_cast<std::size_t>((place + kStepsPerBar) % kStepsPerBar)];
  }
  int beat = 0;
  for (int b = 1; b < 4; ++b) {
    auto onBeat = [&](int phase) {
      int sum = 0;
      for (int i = phase; i < kStepsPerBar; i += 4) sum += counts[static_cast<std::size_t>(i)];
      return sum;
    };
    if (onBeat(b) > onBeat(beat)) beat = b;
  }
  int downbeat = beat;
  for (int d = beat + 4; d < kStepsPerBar; d += 4) {
    if (counts[static_cast<std::size_t>(d)] > counts[static_cast<std::size_t>(downbeat)]) downbeat = d;
  }
  return downbeat;
}

}  // namespace

FoundTempo FindTempo(std::span<const std::int64_t> onsetFrames) {
  FoundTempo found;
  std::vector<double> onsets;
  for (const std::int64_t frame : onsetFrames) {
    if (onsets.empty() || onsets.back() != static_cast<double>(frame)) onsets.push_back(static_cast<double>(frame));
  }
  if (onsets.size() < kFewestOnsets) return found;

  // The step, from the excerpt.
  const double first = onsets.front();
  const std::span<const double> excerpt = Between(onsets, first, first + kExcerptFrames);
  std::vector<double> weights(static_cast<std::size_t>(excerpt.back() - first) + 1, 0.0);
  for (const double frame : excerpt) weights[static_cast<std::size_t>(frame - first)] = 1;
  const std::vector<double> steps = CandidateSteps(static_cast<double>(weights.size()));
  std::vector<double> fits;
  fits.reserve(steps.size());
  for (const double step : steps) fits.push_back(std::abs(Resultant(weights, step)) / static_cast<double>(excerpt.size()));
  const std::size_t pick = LongestGoodStep(fits);
  // Finer, between the picked step's neighbours.
  double step = steps[pick];
  double bestFit = fits[pick];
  const double low = steps[std::min(pick + 1, steps.size() - 1)];
  const double high = steps[pick == 0 ? 0 : pick - 1];
  for (int i = 0; i <= 64; ++i) {
    const double candidate = low + (high - low) * i / 64;
    const double fit = std::abs(Resultant(weights, candidate)) / static_cast<double>(excerpt.size());
    if (fit > bestFit) {
      bestFit = fit;
      step = candidate;
    }
  }
  const double phase = std::arg(Resultant(weights, step)) / kTwoPi * step;
  double origin = first + phase;
  Refine(excerpt, origin, step);
  found.OnGridShare = OnGrid(excerpt, origin, step);
  if (!StandsOut(found.OnGridShare, step)) return found;

  // The bars, one window at a time, each segment refined as it grows. The
  // first segment starts at the first downbeat after the first line.
  const int downbeat = DownbeatIndex(excerpt, origin, step);
  const double firstLine = origin - std::floor(origin / step) * step;
  double firstDownbeat = origin + downbeat * step;
  firstDownbeat -= std::floor((firstDownbeat - firstLine) / (kStepsPerBar * step)) * (kStepsPerBar * step);
  found.Segments.push_back({firstDownbeat, step});
  const double last = onsets.back();
  for (int bar = 0;;) {
    GridSegment& segment = found.Segments.back();
    const double barFrames = kStepsPerBar * segment.Step;
    const double start = segment.Downbeat + bar * barFrames;
    if (start > last) break;
    const double end = start + kWindowBars * barFrames;
    const std::span<const double> window = Between(onsets, start, end);
    if (window.size() < kFewestOnsets) {
      ++bar;
      continue;
    }
    const double current = OnGrid(window, segment.Downbeat, segment.Step);
    if (current >= kFollows) {
      if (bar % 4 == 3) {
        // The drift of a fractional step, taken out over everything the segment has covered.
        Refine(Between(onsets, found.Segments.size() == 1 ? first : segment.Downbeat, start + barFrames),
               segment.Downbeat, segment.Step);
      }
      ++bar;
      continue;
    }
    const double other = BestStepFrom(window, start, end - start);
    const double otherShare = OnGrid(window, start, other);
    if (!StandsOut(otherShare, other) || otherShare < current + kClearlyBetter) {
      bar += 2;  // a free stretch: the grid goes on as it was
      continue;
    }
    // The change falls on the bar line that best divides the window between the two steps.
    int change = 0;
    double bestShare = -1;
    for (int c = 0; c <= kWindowBars; ++c) {
      const double at = start + c * barFrames;
      const std::span<const double> before = Between(onsets, start, at);
      const std::span<const double> after = Between(onsets, at, end);
      const double on = OnGrid(before, segment.Downbeat, segment.Step) * static_cast<double>(before.size()) +
                        OnGrid(after, at, other) * static_cast<double>(after.size());
      if (on > bestShare) {
        bestShare = on;
        change = c;
      }
    }
    const double at = start + change * barFrames;
    const double newStep = BestStepFrom(Between(onsets, at, at + kWindowBars * kStepsPerBar * other), at,
                                        kWindowBars * kStepsPerBar * other);
    if (change == 0 && bar == 0) {
      segment = {at, newStep};  // the segment was on the wrong step from its start
    } else {
      found.Segments.push_back({at, newStep});
    }
    bar = 0;
  }
  found.Found = true;
  const GridSegment& opening = found.Segments.front();
  found.FirstLine = opening.Downbeat - std::floor(opening.Downbeat / opening.Step) * opening.Step;
  found.OnGridShare = OnGrid(onsets, opening.Downbeat, opening.Step);
  return found;
}

midi::TempoMap TempoMapFor(const FoundTempo& found) {
  using midi::kTempoTicksPerQuarter;
  using midi::kTicksPerBar;
  constexpr std::uint64_t kTicksPerStep = kTempoTicksPerQuarter / 4;
  auto quarter = [](double step) {
    return static_cast<std::uint32_t>(std::clamp(std::llround(4 * step / 60 * 1e6), 1LL, 0xFFFFFFLL));
  };
  const GridSegment& opening = found.Segments.front();
  const double firstLine = found.FirstLine;
  // The 16ths of the pickup before the first downbeat end the first bar.
  const auto pickup =
      static_cast<std::uint64_t>(std::max(0LL, std::llround((opening.Downbeat - firstLine) / opening.Step))) % kStepsPerBar;
  std::uint64_t lineTick = (kStepsPerBar - pickup) % kStepsPerBar * kTicksPerStep;
  std::vector<midi::TempoChange> changes;
  if (lineTick == 0 && firstLine >= 0.5) lineTick = kTicksPerBar;
  if (lineTick > 0) {
    // The lead-in before the first line fills the rest of the first bar.
    const double quarters = static_cast<double>(lineTick) / kTempoTicksPerQuarter;
    changes.push_back({0, static_cast<std::uint32_t>(std::clamp(std::llround(firstLine / 60 * 1e6 / quarters), 1LL, 0xFFFFFFLL))});
  }
  changes.push_back({lineTick, quarter(opening.Step)});
  // Each later segment starts on a bar line of the one before.
  std::uint64_t downbeatTick = lineTick + pickup * kTicksPerStep;
  double downbeat = firstLine + static_cast<double>(pickup) * opening.Step;
  for (std::size_t i = 1; i < found.Segments.size(); ++i) {
    const GridSegment& before = found.Segments[i - 1];
    const auto bars = static_cast<std::uint64_t>(
        std::max(1LL, std::llround((found.Segments[i].Downbeat - downbeat) / (kStepsPerBar * before.Step))));
    downbeatTick += bars * kTicksPerBar;
    downbeat += static_cast<double>(bars) * kStepsPerBar * before.Step;
    changes.push_back({downbeatTick, quarter(found.Segments[i].Step)});
  }
  return midi::TempoMap(std::move(changes));
}

midi::TempoMap FixedTempoMap(double bpm) {
  return midi::TempoMap({{0, static_cast<std::uint32_t>(std::llround(60e6 / bpm))}});
}

}  // namespace velmora::convert
