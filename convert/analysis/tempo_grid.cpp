#include "convert/analysis/tempo_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "convert/analysis/tempo_finder.h"
#include "midi/round_half_away.h"

namespace velmora::convert {
namespace {

// Onset pairs this far apart at most say which steps the onsets repeat at.
constexpr int kLongestGap = 240;
constexpr int kPartners = 64;
constexpr double kRepeatSpacing = 0.001;  // frames between the steps tried for repetition
// Each candidate is uncertain by this share of itself.
constexpr double kUncertainty = 0.006;
constexpr double kDrift = 0.05;
constexpr int kBinsPerFrame = 16;
// The finer bins that tell, before a step's phases are searched, that it
// cannot beat the best found: most steps the coarse bins let through.
constexpr int kFineBinsPerFrame = 64;
// A song of up to 4.5 minutes is searched whole; a longer log, which may
// be songs joined end to end, in its first minute, then followed.
constexpr double kSearchFrames = 16384;
constexpr double kOpeningFrames = 4096;
constexpr std::size_t kSearchOnsets = 1024;

double Place(double frame, double step) { return frame - std::floor(frame / step) * step; }

// The bin of each onset's place: what the bound spends its time on, one
// onset at a time or, on processors that have them, four at a time. Each
// place is the same product, floor and difference either way, so the bins
// are the same.
[[gnu::always_inline]] inline void PlaceBins(std::span<const double> onsets, double step, double reference,
                                             int binsPerFrame, std::uint32_t last, std::uint32_t* out) {
  const double inverse = 1 / step;
  const double scale = binsPerFrame;
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    const double frame = onsets[i] - reference;
    const double place = frame - std::floor(frame * inverse) * step;
    // A place rounded a hair below 0 is in the first bin, as one a hair past the step is in the last.
    out[i] = std::min(static_cast<std::uint32_t>(static_cast<std::int32_t>(place * scale)), last);
  }
}

void PlaceBinsOneAtATime(std::span<const double> onsets, double step, double reference, int binsPerFrame,
                         std::uint32_t last, std::uint32_t* out) {
  PlaceBins(onsets, step, reference, binsPerFrame, last, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void PlaceBinsFourAtATime(std::span<const double> onsets, double step, double reference,
                                                  int binsPerFrame, std::uint32_t last, std::uint32_t* out) {
  const std::size_t whole = onsets.size() / 4 * 4;
  const __m256d inverse = _mm256_set1_pd(1 / step), steps = _mm256_set1_pd(step), from = _mm256_set1_pd(reference);
  const __m256d scale = _mm256_set1_pd(binsPerFrame);
  const __m128i lastBin = _mm_set1_epi32(static_cast<int>(last));
  for (std::size_t i = 0; i < whole; i += 4) {
    const __m256d frame = _mm256_sub_pd(_mm256_loadu_pd(onsets.data() + i), from);
    const __m256d place = _mm256_sub_pd(frame, _mm256_mul_pd(_mm256_floor_pd(_mm256_mul_pd(frame, inverse)), steps));
    const __m128i bin = _mm_min_epu32(_mm256_cvttpd_epi32(_mm256_mul_pd(place, scale)), lastBin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bin);
  }
  PlaceBins(onsets.subspan(whole), step, reference, binsPerFrame, last, out + whole);
}
bool FourAtATime() { return __builtin_cpu_supports("avx2"); }
#else
void PlaceBinsFourAtATime(std::span<const double> onsets, double step, double reference, int binsPerFrame,
                          std::uint32_t last, std::uint32_t* out) {
  PlaceBins(onsets, step, reference, binsPerFrame, last, out);
}
bool FourAtATime() { return false; }
#endif

std::size_t Bound(std::span<const double> onsets, double step, double reference, double widen, int binsPerFrame,
                  std::vector<std::uint32_t>& bins, bool fourAtATime) {
  const auto count = static_cast<std::size_t>(std::ceil(step * binsPerFrame));
  // A window's span, and one bin more for the narrow last bin it may wrap across.
  const auto reach = static_cast<std::size_t>(std::ceil((2 * kOnLine + 2 * widen) * binsPerFrame)) + 2;
  if (reach >= count) return onsets.size();
  // The bins counted four times over, each onset in the count its place in
  // the list gives, then summed: onsets on one line fall in one bin, and a
  // single count would wait on each increment before the next. Then room
  // for each onset's bin.
  constexpr std::size_t kCounts = 4;
  bins.assign(kCounts * count + onsets.size(), 0);
  std::uint32_t* const placed = bins.data() + kCounts * count;
  const auto last = static_cast<std::uint32_t>(count - 1);
  (fourAtATime ? PlaceBinsFourAtATime : PlaceBinsOneAtATime)(onsets, step, reference, binsPerFrame, last, placed);
  std::size_t at = 0;
  for (; at + kCounts <= onsets.size(); at += kCounts) {
    ++bins[placed[at]];
    ++bins[count + placed[at + 1]];
    ++bins[2 * count + placed[at + 2]];
    ++bins[3 * count + placed[at + 3]];
  }
  for (; at < onsets.size(); ++at) ++bins[placed[at]];
  for (std::size_t b = 0; b < count; ++b) bins[b] += bins[count + b] + bins[2 * count + b] + bins[3 * count + b];
  std::size_t sum = 0;
  for (std::size_t i = 0; i < reach; ++i) sum += bins[i];
  std::size_t most = sum;
  // The window's far end wraps round to the first bin.
  std::size_t ahead = reach;
  for (std::size_t i = 0; i < count; ++i) {
    sum += bins[ahead];
    sum -= bins[i];
    most = std::max(most, sum);
    if (++ahead == count) ahead = 0;
  }
  return most;
}

}  // namespace

std::size_t BinnedBound(std::span<const double> onsets, double step, double reference, double widen,
                        int binsPerFrame, std::vector<std::uint32_t>& bins) {
  static const bool fourAtATime = FourAtATime();
  return Bound(onsets, step, reference, widen, binsPerFrame, bins, fourAtATime);
}

std::size_t BinnedBoundOneAtATime(std::span<const double> onsets, double step, double reference, double widen,
                                  int binsPerFrame, std::vector<std::uint32_t>& bins) {
  return Bound(onsets, step, reference, widen, binsPerFrame, bins, false);
}

std::size_t CountOnLinesOneAtATime(std::span<const double> onsets, double origin, double step) {
  std::size_t on = 0;
  const double inverse = 1 / step;
  for (const double frame : onsets) {
    const double k = midi::RoundHalfAway((frame - origin) * inverse);
    on += OnLine(frame - origin - k * step) ? 1 : 0;
  }
  return on;
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Four onsets at a time: each one's line the same rounding of the same
// product, halves away from zero, and its distance the same difference.
[[gnu::target("avx2")]] std::size_t CountOnLinesFourAtATime(std::span<const double> onsets, double origin,
                                                            double step) {
  const std::size_t whole = onsets.size() / 4 * 4;
  const __m256d inverse = _mm256_set1_pd(1 / step), steps = _mm256_set1_pd(step), from = _mm256_set1_pd(origin);
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
  const __m256d near = _mm256_set1_pd(kOnLine + 1e-9), nearBefore = _mm256_set1_pd(-kOnLine - 1e-9);
  __m256i on = _mm256_setzero_si256();
  for (std::size_t i = 0; i < whole; i += 4) {
    const __m256d frame = _mm256_sub_pd(_mm256_loadu_pd(onsets.data() + i), from);
    const __m256d lines = _mm256_mul_pd(frame, inverse);
    const __m256d toward = _mm256_round_pd(lines, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d rest = _mm256_sub_pd(lines, toward);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(rest, _mm256_sub_pd(_mm256_setzero_pd(), half), _CMP_LE_OQ), one);
    const __m256d line = _mm256_sub_pd(_mm256_add_pd(toward, up), down);
    const __m256d distance = _mm256_sub_pd(frame, _mm256_mul_pd(line, steps));
    const __m256d held = _mm256_and_pd(_mm256_cmp_pd(distance, near, _CMP_LE_OQ), _mm256_cmp_pd(distance, nearBefore, _CMP_GE_OQ));
    on = _mm256_sub_epi64(on, _mm256_castpd_si256(held));  // a held lane is all ones: -1
  }
  alignas(32) std::array<std::int64_t, 4> lanes{};
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.data()), on);
  const auto counted = static_cast<std::size_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  return counted + CountOnLinesOneAtATime(onsets.subspan(whole), origin, step);
}
#endif

}  // namespace

std::size_t CountOnLines(std::span<const double> onsets, double origin, double step) {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool fourAtATime = FourAtATime();
  if (fourAtATime) return CountOnLinesFourAtATime(onsets, origin, step);
#endif
  return CountOnLinesOneAtATime(onsets, origin, step);
}

namespace {

// The phase that holds the most of `places` (each onset's place in the
// step, sorted, its first n repeated a step on).
Grid BestPhaseOfSorted(std::vector<double>& places, double step) {
  const std::size_t n = places.size();
  for (std::size_t i = 0; i < n; ++i) places.push_back(places[i] + step);
  Grid best{0, step, 0};
  std::size_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    last = std::max(last, i);
    while (last + 1 < places.size() && places[last + 1] - places[i] <= 2 * kOnLine + 2e-9) ++last;
    const std::size_t on = std::min(last - i + 1, n);
    if (on > best.On) {
      best = {(places[i] + places[last]) / 2, step, on, std::max(0.0, kOnLine - (places[last] - places[i]) / 2)};
    }
  }
  return best;
}

}  // namespace

Grid BestPhase(std::span<const double> onsets, double step) {
  // The places sorted by narrow bins, then within each bin: the bins are in
  // the places' order, so this is the order a sort gives, in time near
  // linear in the onsets.
  constexpr double kSortBinsPerFrame = 256;
  const auto count = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(step * kSortBinsPerFrame)));
  std::vector<std::uint32_t> starts(count + 1, 0);
  std::vector<std::uint32_t> bins(onsets.size());
  std::vector<double> unsorted(onsets.size());
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    unsorted[i] = Place(onsets[i], step);
    const double scaled = unsorted[i] * kSortBinsPerFrame;
    bins[i] = scaled <= 0 ? 0 : static_cast<std::uint32_t>(std::min(static_cast<double>(count - 1), scaled));
    ++starts[bins[i] + 1];
  }
  for (std::size_t b = 0; b < count; ++b) starts[b + 1] += starts[b];
  std::vector<double> places(onsets.size());
  places.reserve(2 * onsets.size());
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < onsets.size(); ++i) places[next[bins[i]]++] = unsorted[i];
  }
  // Onsets on whole frames share few places, so a bin is often in order
  // already, or small.
  constexpr std::ptrdiff_t kFew = 32;
  for (std::size_t b = 0; b < count; ++b) {
    const auto from = places.begin() + starts[b], to = places.begin() + starts[b + 1];
    if (to - from < 2 || std::is_sorted(from, to)) continue;
    if (to - from > kFew) {
      std::sort(from, to);
      continue;
    }
    for (auto i = from + 1; i != to; ++i) {
      const double value = *i;
      auto j = i;
      for (; j != from && *(j - 1) > value; --j) *j = *(j - 1);
      *j = value;
    }
  }
  return BestPhaseOfSorted(places, step);
}

Grid BestPhaseBySorting(std::span<const double> onsets, double step) {
  std::vector<double> places;
  places.reserve(2 * onsets.size());
  for (const double frame : onsets) places.push_back(Place(frame, step));
  std::sort(places.begin(), places.end());
  return BestPhaseOfSorted(places, step);
}

Grid BestPhaseAmong(std::span<const double> onsets, const Grid& grid, int times) {
  Grid best{grid.Origin, grid.Step * times, 0};
  for (int phase = 0; phase < times; ++phase) {
    const double origin = grid.Origin + phase * grid.Step;
    const std::size_t on = CountOnLines(onsets, origin, grid.Step * times);
    if (on > best.On) best = {origin, grid.Step * times, on, grid.Slack};
  }
  return best;
}

namespace {

// Where a gap of d frames votes: `take(from, to)` for each range of steps
// (as indices from `shortest`, kRepeatSpacing apart, below `count`) it is a
// whole number of, within two reaches of a line, for m = 1, 2... in turn.
template <typename Take>
void ForEachVoteRange(int d, double shortest, double longest, std::size_t count, Take take) {
  for (int m = std::max(1, static_cast<int>(d / longest)); m <= static_cast<int>((d + 2 * kOnLine) / shortest); ++m) {
    const double low = std::max(shortest, (d - 2 * kOnLine) / m);
    const double high = std::min(longest, (d + 2 * kOnLine) / m);
    if (low > high) continue;
    const auto from = static_cast<std::size_t>(std::ceil((low - shortest) / kRepeatSpacing));
    const auto to = std::min(count, static_cast<std::size_t>((high - shortest) / kRepeatSpacing) + 1);
    if (from < to) take(from, to);
  }
}

// Every gap's vote ranges for the tempo search's own range of steps, in order.
struct VoteRanges {
  std::vector<std::uint32_t> FirstOf;  // per gap, where its ranges start in Ranges; one more at the end
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Ranges;
};

VoteRanges SearchVoteRanges() {
  const auto count = static_cast<std::size_t>((kLongestLine - kShortestLine) / kRepeatSpacing) + 1;
  VoteRanges ranges;
  ranges.FirstOf.assign(kLongestGap + 2, 0);
  for (int d = 2; d <= kLongestGap; ++d) {
    ranges.FirstOf[static_cast<std::size_t>(d)] = static_cast<std::uint32_t>(ranges.Ranges.size());
    ForEachVoteRange(d, kShortestLine, kLongestLine, count, [&](std::size_t from, std::size_t to) {
      ranges.Ranges.emplace_back(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
    });
  }
  ranges.FirstOf[kLongestGap + 1] = static_cast<std::uint32_t>(ranges.Ranges.size());
  return ranges;
}

// `RepeatingSteps`; the vote ranges of the tempo search's own range of
// steps are worked out once for the process, as they depend on nothing else.
std::vector<double> Repeating(std::span<const double> onsets, double shortest, double longest,
                              std::span<const double> ratios, std::size_t strongest, bool rangesKept) {
  std::vector<double> gaps(kLongestGap + 1, 0);
  for (std::size_t i = 0; i < onsets.size(); ++i) {
    for (std::size_t j = i + 1; j < onsets.size() && j <= i + kPartners; ++j) {
      const double gap = onsets[j] - onsets[i];
      if (gap > kLongestGap) break;
      gaps[static_cast<std::size_t>(gap)] += 1;
    }
  }
  // Each gap of d frames votes for the steps it is a whole number of, within two reaches of a line.
  const auto count = static_cast<std::size_t>((longest - shortest) / kRepeatSpacing) + 1;
  std::vector<double> votes(count + 1, 0);
  double all = 0;
  const bool kept = rangesKept && shortest == kShortestLine && longest == kLongestLine;
  static const VoteRanges kSearchRanges = SearchVoteRanges();
  for (int d = 2; d <= kLongestGap; ++d) {
    const auto gap = static_cast<std::size_t>(d);
    const double votesOfGap = gaps[gap];
    if (votesOfGap == 0) continue;
    all += votesOfGap;
    auto vote = [&](std::size_t from, std::size_t to) {
      votes[from] += votesOfGap;
      votes[to] -= votesOfGap;
    };
    if (!kept) {
      ForEachVoteRange(d, shortest, longest, count, vote);
      continue;
    }
    for (std::uint32_t r = kSearchRanges.FirstOf[gap]; r < kSearchRanges.FirstOf[gap + 1]; ++r) {
      vote(kSearchRanges.Ranges[r].first, kSearchRanges.Ranges[r].second);
    }
  }
  std::vector<double> score(count), raw(count);
  double running = 0;
  for (std::size_t i = 0; i < count; ++i) {
    running += votes[i];
    raw[i] = running;
    const double step = shortest + static_cast<double>(i) * kRepeatSpacing;
    score[i] = running - all * std::min(1.0, 4 * kOnLine / step);  // above chance
  }
  // The strongest peaks, the earlier first among equals, as a stable sort
  // by score would put them, keeping only as many as are wanted.
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < count; ++i) {
    if (!((i == 0 || score[i] >= score[i - 1]) && (i + 1 == count || score[i] > score[i + 1]))) continue;
    const auto at = std::upper_bound(peaks.begin(), peaks.end(), i, [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
    if (static_cast<std::size_t>(at - peaks.begin()) >= strongest) continue;
    peaks.insert(at, i);
    if (peaks.size() > strongest) peaks.pop_back();
  }
  // Each peak at the middle of its plateau of votes: where onsets repeat exactly, every gap votes across it.
  for (std::size_t& peak : peaks) {
    std::size_t low = peak, high = peak;
    while (low > 0 && raw[low - 1] == raw[peak]) --low;
    while (high + 1 < count && raw[high + 1] == raw[peak]) ++high;
    peak = (low + high) / 2;
  }
  std::vector<double> steps;
  auto add = [&](double step) {
    if (step < shortest || step > longest) return;
    for (const double known : steps) {
      if (std::abs(known / step - 1) < kUncertainty) return;
    }
    steps.push_back(step);
  };
  for (const std::size_t peak : peaks) add(shortest + static_cast<double>(peak) * kRepeatSpacing);
  const std::size_t found = steps.size();
  for (const double ratio : ratios) {
    for (std::size_t i = 0; i < found; ++i) add(steps[i] * ratio);
  }
  return steps;
}

}  // namespace

std::vector<double> RepeatingSteps(std::span<const double> onsets, double shortest, double longest,
                                   std::span<const double> ratios, std::size_t strongest) {
  return Repeating(onsets, shortest, longest, ratios, strongest, true);
}

std::vector<double> RepeatingStepsRangeByRange(std::span<const double> onsets, double shortest, double longest,
                                               std::span<const double> ratios, std::size_t strongest) {
  return Repeating(onsets, shortest, longest, ratios, strongest, false);
}

namespace {

// `BestGridNear`; with `finer`, a step is searched only where the finer
// bins leave it a chance to beat the best, which leaves the steps tried in
// the same order and the grid found the same.
Grid SearchNear(std::span<const double> onsets, std::span<const double> candidates, bool finer) {
  Grid best;
  if (onsets.empty()) return best;
  // Steps a share of themselves apart: finely, so that the lines drift by
  // kDrift across the onsets, and in cells of kCell of those, each bounded at once.
  constexpr int kCell = 16;
  const double span = std::max(onsets.back() - onsets.front(), 1.0);
  const double fine = kDrift / span;
  const double coarse = kCell * fine;
  const double reference = onsets[onsets.size() / 2];
  const double widen = std::max(reference - onsets.front(), onsets.back() - reference) * coarse / 2 + 1e-6;
  struct Tried {
    std::size_t Bound;
    double Step;
  };
  std::vector<Tried> cells;
  std::vector<std::uint32_t> bins;
  const auto reach = static_cast<int>(std::ceil(kUncertainty / coarse));
  for (const double candidate : candidates) {
    for (int i = -reach; i <= reach; ++i) {
      const double step = candidate * (1 + i * coarse);
      if (step < kShortestLine * (1 - coarse) || step > kLongestLine * (1 + coarse)) continue;
      cells.push_back({BinnedBound(onsets, step, reference, widen, kBinsPerFrame, bins), step});
    }
  }
  // Cells in order of their bound, each tried finely in order of the steps'
  // own bounds, until no bound can beat the best.
  std::stable_sort(cells.begin(), cells.end(), [](const Tried& a, const Tried& b) { return a.Bound > b.Bound; });
  std::vector<Tried> steps;
  for (const Tried& cell : cells) {
    if (cell.Bound <= best.On) break;
    steps.clear();
    for (int j = -kCell / 2; j <= kCell / 2; ++j) {
      const double step = cell.Step * (1 + j * fine);
      if (step < kShortestLine || step > kLongestLine) continue;
      steps.push_back({BinnedBound(onsets, step, reference, 0, kBinsPerFrame, bins), step});
    }
    std::stable_sort(steps.begin(), steps.end(), [](const Tried& a, const Tried& b) { return a.Bound > b.Bound; });
    for (const Tried& t : steps) {
      if (t.Bound <= best.On) break;
      // Widened by half a fine bin, so that a place rounded across a bin's edge is still counted.
      if (finer && BinnedBound(onsets, t.Step, reference, 0.5 / kFineBinsPerFrame, kFineBinsPerFrame, bins) <= best.On) {
        continue;
      }
      const Grid grid = BestPhase(onsets, t.Step);
      if (grid.On > best.On) best = grid;
    }
  }
  return best;
}

}  // namespace

Grid BestGridNear(std::span<const double> onsets, std::span<const double> candidates) {
  return SearchNear(onsets, candidates, true);
}

Grid BestGridNearPhaseByPhase(std::span<const double> onsets, std::span<const double> candidates) {
  return SearchNear(onsets, candidates, false);
}

std::span<const double> SearchedPart(std::span<const double> onsets) {
  if (onsets.empty() || onsets.back() - onsets.front() <= kSearchFrames) return onsets;
  const auto end = std::upper_bound(onsets.begin(), onsets.end(), onsets.front() + kOpeningFrames);
  return {onsets.begin(), std::max(end, onsets.begin() + static_cast<std::ptrdiff_t>(std::min(onsets.size(), kSearchOnsets)))};
}

Grid BestConstantGrid(std::span<const double> onsets) {
  if (onsets.empty()) return {};
  const std::span<const double> searched = SearchedPart(onsets);
  const std::vector<double> candidates = RepeatingSteps(searched, kShortestLine, kLongestLine);
  const Grid found = BestGridNear(searched, candidates);
  if (found.Step == 0) return found;
  // The step's drift taken out over ever longer stretches, each twice the
  // last, so that each onset keeps the line number the shorter one gave it.
  // Of the steps that hold as many, that puts the lines in the middle of them.
  // Songs joined end to end end the stretch where the lines stop holding.
  Grid fitted = found;
  const double held = static_cast<double>(found.On) / static_cast<double>(searched.size());
  std::span<const double> followed = searched;
  for (double reach = kOpeningFrames;; reach *= 2) {
    const auto last = std::upper_bound(onsets.begin(), onsets.end(), onsets.front() + reach);
    const std::span<const double> part(onsets.begin(), last);
    if (part.size() > searched.size() &&
        static_cast<double>(CountOnLines(part, fitted.Origin, fitted.Step)) < (held - 0.1) * static_cast<double>(part.size())) {
      break;
    }
    FitLines(part, fitted.Origin, fitted.Step);
    followed = part;
    if (last == onsets.end()) break;
  }
  if (fitted.Step < kShortestLine || fitted.Step > kLongestLine) fitted = found;
  fitted = BestPhase(followed, fitted.Step);
  if (searched.size() < onsets.size() || fitted.On >= found.On) return fitted;
  return found;
}

void LineFit::Add(std::span<const double> onsets, double origin, double step) {
  for (const double frame : onsets) {
    const double k = midi::RoundHalfAway((frame - origin) / step);
    if (!OnLine(frame - origin - k * step)) continue;
    N += 1;
    K += k;
    F += frame;
    KK += k * k;
    KF += k * frame;
  }
}

bool LineFit::Fit(double& origin, double& step, double fewest) const {
  const double det = N * KK - K * K;
  if (N < fewest || std::abs(det) < 1e-9) return false;
  const double fitted = (N * KF - K * F) / det;
  if (std::abs(fitted / step - 1) > 0.01) return false;
  origin = (F - fitted * K) / N;
  step = fitted;
  return true;
}

void FitLines(std::span<const double> onsets, double& origin, double& step) {
  LineFit fit;
  fit.Add(onsets, origin, step);
  fit.Fit(origin, step, 2);
}

}  // namespace velmora::convert
