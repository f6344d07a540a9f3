#include "convert/analysis/tempo_finder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

namespace velmora::convert {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Half a minute is enough to find the step; the rest of the song refines it or changes it.
constexpr std::int64_t kExcerptFrames = 1800;
// A sparse opening is read on until it has this many onsets.
constexpr std::size_t kExcerptOnsets = 256;
// An onset less than a frame from a line is on it.
constexpr double kOnLine = 1.0;
// The share of onsets on the grid below which a stretch does not follow it,
// and how far above chance a grid must hold its onsets to be the song's.
constexpr double kFollows = 0.45;
constexpr double kAboveChance = 0.2;
constexpr double kSpreads = 6;
// Steps this close are one tempo, the grid only drifted.
constexpr double kSameStep = 0.03;
// How much better another step must fit a stretch to be a tempo change.
constexpr double kClearlyBetter = 0.25;
// A longer step that holds this share of the best's onsets is the 16th,
// the shorter ones its 32nds and 64ths.
constexpr double kAsGood = 0.995;
// The strongest repetitions of the onsets, each fitted exactly.
constexpr std::size_t kCandidates = 12;
constexpr int kStepsPerBar = 16;
// A beat played this much more often than the others is the downbeat.
constexpr double kClearDownbeat = 1.2;
constexpr int kWindowBars = 8;
constexpr std::size_t kFewestOnsets = 16;

struct Grid {
  double Origin = 0;
  double Step = 0;
  std::size_t On = 0;  // onsets on its lines
};

double Chance(double step) { return std::min(2 * kOnLine / step, 1.0); }

// Whether a grid of `step` holding `on` of `count` onsets is more than
// chance: well above the share that onsets at random times would give,
// allowing for the many steps tried.
bool StandsOut(std::size_t on, double step, std::size_t count) {
  if (count == 0) return false;
  const double share = static_cast<double>(on) / static_cast<double>(count);
  const double chance = Chance(step);
  const double spread = std::sqrt(chance * (1 - chance) / static_cast<double>(count));
  return share >= kFollows && share >= chance + std::max(kAboveChance, kSpreads * spread);
}

double Distance(double frame, double origin, double step) {
  const double position = (frame - origin) / step;
  return std::abs(position - std::round(position)) * step;
}

std::size_t CountOnGrid(std::span<const double> onsets, double origin, double step) {
  std::size_t on = 0;
  for (const double frame : onsets) on += Distance(frame, origin, step) < kOnLine ? 1 : 0;
  return on;
}

double OnGrid(std::span<const double> onsets, double origin, double step) {
  if (onsets.empty()) return 0;
  return static_cast<double>(CountOnGrid(onsets, origin, step)) / static_cast<double>(onsets.size());
}

// The phase of `step` that puts the most onsets on its lines: the widest
// crowd of their places between two lines, less than two frames across.
Grid BestPhase(std::span<const double> onsets, double step, std::vector<double>& places) {
  places.clear();
  for (const double frame : onsets) places.push_back(frame - std::floor(frame / step) * step);
  std::sort(places.begin(), places.end());
  const std::size_t n = places.size();
  for (std::size_t i = 0; i < n; ++i) places.push_back(places[i] + step);
  Grid best{0, step, 0};
  std::size_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    last = std::max(last, i);
    while (last + 1 < places.size() && places[last + 1] < places[i] + 2 * kOnLine) ++last;
    if (last - i + 1 > best.On) best = {(places[i] + places[last]) / 2, step, std::min(last - i + 1, n)};
  }
  return best;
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

// How strongly the onsets repeat at `step`, whatever the phase. Walks every
// frame with one rotation.
double Repetition(std::span<const double> weights, double step) {
  const std::complex<double> turn = std::polar(1.0, kTwoPi / step);
  std::complex<double> at = 1.0, sum = 0.0;
  for (std::size_t f = 0; f < weights.size(); ++f) {
    if (weights[f] != 0) sum += weights[f] * at;
    at *= turn;
    if (f % 1024 == 1023) at /= std::abs(at);  // keep the rotation on the circle
  }
  return std::abs(sum);
}

// Least squares through the onsets on the grid's lines: the line numbers
// against the frames give the origin and the step with the drift taken out.
// Kept only where it puts no fewer onsets on the lines.
void Refine(std::span<const double> onsets, double& origin, double& step) {
  double n = 0, sk = 0, sf = 0, skk = 0, skf = 0;
  for (const double frame : onsets) {
    const double k = std::round((frame - origin) / step);
    if (std::abs(frame - origin - k * step) >= kOnLine) continue;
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
  const double fittedOrigin = (sf - fittedStep * sk) / n;
  if (CountOnGrid(onsets, fittedOrigin, fittedStep) < CountOnGrid(onsets, origin, step)) return;
  origin = fittedOrigin;
  step = fittedStep;
}

// The grid that holds the most onsets of `onsets` and stands out from
// chance; of grids that hold nearly as many, the longest step. Step 0 when
// none stands out.
Grid BestGrid(std::span<const double> onsets) {
  if (onsets.size() < kFewestOnsets) return {};
  const double first = onsets.front();
  std::vector<double> weights(static_cast<std::size_t>(onsets.back() - first) + 1, 0.0);
  for (const double frame : onsets) weights[static_cast<std::size_t>(frame - first)] = 1;
  const std::vector<double> steps = CandidateSteps(static_cast<double>(weights.size()));
  std::vector<double> repeats;
  repeats.reserve(steps.size());
  for (const double step : steps) repeats.push_back(Repetition(weights, step));
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    const bool peak =
        (i == 0 || repeats[i] >= repeats[i - 1]) && (i + 1 == repeats.size() || repeats[i] >= repeats[i + 1]);
    if (peak) peaks.push_back(i);
  }
  std::stable_sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return repeats[a] > repeats[b]; });
  peaks.resize(std::min(peaks.size(), kCandidates));

  std::vector<double> places;
  std::vector<Grid> fitted;
  auto fit = [&](double low, double high) {
    // Exactly, between the step's neighbours, then with the drift taken out.
    Grid best;
    for (int i = 0; i <= 64; ++i) {
      const Grid grid = BestPhase(onsets, low + (high - low) * i / 64, places);
      if (grid.On > best.On) best = grid;
    }
    Refine(onsets, best.Origin, best.Step);
    best.On = CountOnGrid(onsets, best.Origin, best.Step);
    if (StandsOut(best.On, best.Step, onsets.size())) fitted.push_back(best);
  };
  for (const std::size_t pick : peaks) {
    const double low = steps[std::min(pick + 1, steps.size() - 1)];
    const double high = steps[pick == 0 ? 0 : pick - 1];
    fit(low, high);
    // The beat a repetition may hide: two of its steps.
    if (2 * high <= kLongestStep) fit(2 * low, 2 * high);
  }
  std::size_t most = 0;
  for (const Grid& grid : fitted) most = std::max(most, grid.On);
  Grid chosen;
  for (const Grid& grid : fitted) {
    if (static_cast<double>(grid.On) >= kAsGood * static_cast<double>(most) && grid.Step > chosen.Step) chosen = grid;
  }
  return chosen;
}

std::span<const double> Between(std::span<const double> onsets, double from, double to) {
  const auto first = std::lower_bound(onsets.begin(), onsets.end(), from - kOnLine);
  const auto last = std::lower_bound(first, onsets.end(), to - kOnLine);
  return {first, last};
}

// The onsets' most used place in the bar: the beat first, then which of its
// beats is the downbeat. Where the beats are played alike, the song's first
// onset on a beat is taken for a downbeat, after any pickup.
int DownbeatIndex(std::span<const double> onsets, double origin, double step) {
  std::array<int, kStepsPerBar> counts{};
  std::optional<int> firstPlace[4];
  for (const double frame : onsets) {
    const double k = std::round((frame - origin) / step);
    if (std::abs(frame - origin - k * step) >= kOnLine) continue;
    const auto place = static_cast<int>(((static_cast<std::int64_t>(k) % kStepsPerBar) + kStepsPerBar) % kStepsPerBar);
    ++counts[static_cast<std::size_t>(place)];
    if (!firstPlace[place % 4]) firstPlace[place % 4] = place;
  }
  auto onBeat = [&](int phase) {
    int sum = 0;
    for (int i = phase; i < kStepsPerBar; i += 4) sum += counts[static_cast<std::size_t>(i)];
    return sum;
  };
  int beat = 0;
  for (int b = 1; b < 4; ++b) {
    if (onBeat(b) > onBeat(beat)) beat = b;
  }
  int downbeat = beat;
  for (int d = beat + 4; d < kStepsPerBar; d += 4) {
    if (counts[static_cast<std::size_t>(d)] > counts[static_cast<std::size_t>(downbeat)]) downbeat = d;
  }
  const int opening = firstPlace[beat].value_or(downbeat);
  if (counts[static_cast<std::size_t>(downbeat)] < kClearDownbeat * counts[static_cast<std::size_t>(opening)]) {
    downbeat = opening;
  }
  return downbeat;
}

// The step near `step` and its phase that put the most of the song's onsets
// on the lines: a drift too small to see in the excerpt adds up over a song.
Grid SongGrid(std::span<const double> onsets, double step) {
  constexpr int kTries = 400;
  constexpr double kReach = 0.003;
  std::vector<double> places;
  Grid best = BestPhase(onsets, step, places);
  for (int i = -kTries / 2; i <= kTries / 2; ++i) {
    const Grid grid = BestPhase(onsets, step * (1 + kReach * 2 * i / kTries), places);
    if (grid.On > best.On) best = grid;
  }
  return best;
}

// The onsets on the lines of the segments, each onset under the segment it falls in.
std::size_t CountOnSegments(std::span<const double> onsets, const std::vector<GridSegment>& segments) {
  std::size_t on = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const double from = i == 0 ? -std::numeric_limits<double>::infinity() : segments[i].Downbeat;
    const double to = i + 1 < segments.size() ? segments[i + 1].Downbeat : std::numeric_limits<double>::infinity();
    const auto begin = std::lower_bound(onsets.begin(), onsets.end(), from);
    const auto end = std::lower_bound(begin, onsets.end(), to);
    on += CountOnGrid({begin, end}, segments[i].Downbeat, segments[i].Step);
  }
  return on;
}

// The bars, one window at a time, each segment refined as it grows; where
// another step holds a stretch clearly better, a new segment from the bar
// line that best divides the window between the two.
std::vector<GridSegment> FollowSegments(std::span<const double> onsets, GridSegment opening) {
  std::vector<GridSegment> segments{opening};
  // The steps the last segment was on before it was started again on another.
  std::vector<double> triedSteps;
  const double first = onsets.front();
  const double last = onsets.back();
  for (int bar = 0;;) {
    GridSegment& segment = segments.back();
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
        Refine(Between(onsets, segments.size() == 1 ? first : segment.Downbeat, start + barFrames), segment.Downbeat,
               segment.Step);
      }
      ++bar;
      continue;
    }
    const Grid other = BestGrid(window);
    const bool sameStep = other.Step == 0 || std::abs(other.Step / segment.Step - 1) < kSameStep;
    if (sameStep || OnGrid(window, other.Origin, other.Step) < current + kClearlyBetter) {
      bar += 2;  // a free stretch: the grid goes on as it was
      continue;
    }
    int change = 0;
    std::size_t most = 0;
    for (int c = 0; c <= kWindowBars; ++c) {
      const double at = start + c * barFrames;
      const std::size_t on = CountOnGrid(Between(onsets, start, at), segment.Downbeat, segment.Step) +
                             CountOnGrid(Between(onsets, at, end), other.Origin, other.Step);
      if (on > most) {
        most = on;
        change = c;
      }
    }
    const double at = start + change * barFrames;
    // The new step, from the new segment's first window, its lines through the bar line.
    const std::span<const double> after = Between(onsets, at, at + kWindowBars * kStepsPerBar * other.Step);
    const Grid renewed = BestGrid(after);
    double step = renewed.Step == 0 ? other.Step : renewed.Step;
    double downbeat = at;
    Refine(after, downbeat, step);
    if (change == 0 && bar == 0) {
      // The segment was on the wrong step from its start. A step it was on
      // before fits no better now: the stretch is free, and the grid goes on.
      triedSteps.push_back(segment.Step);
      if (std::find(triedSteps.begin(), triedSteps.end(), step) != triedSteps.end()) {
        triedSteps.clear();
        bar += 2;
        continue;
      }
      segment = {at, step};
    } else {
      triedSteps.clear();
      segments.push_back({at, step});
    }
    bar = 0;
  }
  return segments;
}

}  // namespace

FoundTempo FindTempo(std::span<const std::int64_t> onsetFrames) {
  FoundTempo found;
  std::vector<double> onsets;
  for (const std::int64_t frame : onsetFrames) {
    if (onsets.empty() || onsets.back() != static_cast<double>(frame)) onsets.push_back(static_cast<double>(frame));
  }
  if (onsets.size() < kFewestOnsets) return found;

  // The step, from the excerpt, its drift then taken out over the song.
  const double first = onsets.front();
  std::span<const double> excerpt = Between(onsets, first, first + kExcerptFrames);
  if (excerpt.size() < kExcerptOnsets) excerpt = std::span<const double>(onsets).first(std::min(onsets.size(), kExcerptOnsets));
  Grid grid = BestGrid(excerpt);
  if (grid.Step == 0) return found;
  grid = SongGrid(onsets, grid.Step);

  // The first segment starts at the first downbeat after the first line.
  const int downbeat = DownbeatIndex(excerpt, grid.Origin, grid.Step);
  const double firstLine = grid.Origin - std::floor(grid.Origin / grid.Step) * grid.Step;
  double firstDownbeat = grid.Origin + downbeat * grid.Step;
  firstDownbeat -= std::floor((firstDownbeat - firstLine) / (kStepsPerBar * grid.Step)) * (kStepsPerBar * grid.Step);
  const GridSegment opening{firstDownbeat, grid.Step};
  // Tempo changes only where they put more of the song on the grid than the one step does.
  std::vector<GridSegment> segments = FollowSegments(onsets, opening);
  const std::vector<GridSegment> constant{opening};
  found.Segments = CountOnSegments(onsets, segments) > CountOnSegments(onsets, constant) ? segments : constant;
  found.Found = true;
  const GridSegment& start = found.Segments.front();
  found.FirstLine = start.Downbeat - std::floor(start.Downbeat / start.Step) * start.Step;
  found.OnGridShare =
      static_cast<double>(CountOnSegments(onsets, found.Segments)) / static_cast<double>(onsets.size());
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
